// Floating values in far data: the tree file of a function run(a, b, p, n)
// that loads, stores, updates, compares and converts a float, a double and
// a long double in far data items and behind the far pointer p, writing
// what it finds into the near bytes `res`; and sq(x), a callee for the
// floating arguments. The execution test runs it and judges the bytes;
// the allocation checker judges its functions.
#pragma once

#include <sstream>
#include <string>

namespace gen86test {

// One floating type: its letter in the trees, its size, where its value
// lies in the far buffer and where its results go in `res`.
struct Type {
  const char* letter;
  int size;
  int member;  // offset in the far buffer
  int out;     // offset of its block of results
};
inline const Type kTypes[] = {{"F", 4, 0, 0}, {"F8", 8, 4, 114}, {"F10", 10, 12, 228}};
// Behind the blocks: the far long double stored as a far float and the
// far float as a far double, then a word in far data updated by constants,
// then a + 0.375 * -2.5 from the initialised far data item gk.
inline constexpr int kCross = 342, kWordResult = 354, kInitialised = 356, kResultBytes = 364;
// The far buffer: a segment that neither the image nor the stack uses.
inline constexpr const char* kFarBuffer = "0x70000010L";

// The results of one type's block, by offset in the block.
struct Field {
  const char* name;
  int at;
  int size;  // 0: the type's size
};
inline const Field kFields[] = {
    {"g = a; g += b; g -= m", 0, 0},
    {"m = g; m *= b; m /= a", 10, 0},
    {"g < m", 20, 2},
    {"m == m", 22, 2},
    {"m < a", 24, 2},
    {"(long)g", 26, 4},
    {"(int)m", 30, 2},
    {"g = n", 32, 0},
    {"m = n * 65537L", 42, 0},
    {"g = (unsigned)n", 52, 0},
    {"g = m = g * b (value)", 62, 0},
    {"m after g = m = g * b", 72, 0},
    {"g += sq(m)", 82, 0},
    {"g == m (jump)", 92, 2},
    {"m = -(g - m)", 94, 0},
    {"m -= sq(g)", 104, 0},
};

// The statements of one type's block: g a far data item, m the value at
// the far pointer p (parameter 3) plus the type's member offset.
inline std::string Block(const Type& t, int index) {
  const std::string T = t.letter;
  const std::string g = "@ " + T + " G!g" + T;
  const std::string m =
      "@ " + T + (t.member ? " + ' #3 R4 #" + std::to_string(t.member) : " ' #3 R4");
  const std::string a = "' #1 F8", b = "' #2 F8", n = "' #4 I";
  auto res = [&](const char* type, int at) {
    return std::string("@ ") + type + " + Gres #" + std::to_string(t.out + at);
  };
  const std::string label = "#" + std::to_string(10 + index);
  std::ostringstream s;
  s << ": " << g << " " << T << " " << a << "\n"
    << "c + " << g << " " << b << "\n"
    << ": " << m << " " << g << "\n"
    << "c * " << m << " " << b << "\n"
    << "c - " << g << " " << m << "\n"
    << "c / " << m << " " << a << "\n"
    << ": " << res(t.letter, 0) << " " << g << "\n"
    << ": " << res(t.letter, 10) << " " << m << "\n"
    << ": " << res("I", 20) << " ? [ " << g << " " << m << " #1 #0\n"
    << ": " << res("I", 22) << " ? = " << m << " " << m << " #1 #0\n"
    << ": " << res("I", 24) << " ? [ " << m << " " << a << " #1 #0\n"
    << ": " << res("I4", 26) << " I4 " << g << "\n"
    << ": " << res("I", 30) << " I " << m << "\n"
    << ": " << g << " " << T << " " << n << "\n"
    << ": " << m << " " << T << " * I4 " << n << " I4 #65537\n"
    << ": " << res(t.letter, 32) << " " << g << "\n"
    << ": " << res(t.letter, 42) << " " << m << "\n"
    << ": " << g << " z " << T << " " << n << "\n"
    << ": " << res(t.letter, 52) << " " << g << "\n"
    << ": " << res(t.letter, 62) << " : " << g << " : " << m << " * " << g << " " << b << "\n"
    << ": " << res(t.letter, 72) << " " << m << "\n"
    << "c + " << g << " ( F F8 Xsq F8 " << m << " )\n"
    << ": " << res(t.letter, 82) << " " << g << "\n"
    << ": " << res("I", 92) << " #0\n"
    << "j " << label << " ! = " << g << " " << m << "\n"
    << ": " << res("I", 92) << " #1\n"
    << "b " << label << "\n"
    << ": " << m << " n - " << g << " " << m << "\n"
    << ": " << res(t.letter, 94) << " " << m << "\n"
    << "c - " << m << " ( F F8 Xsq F8 " << g << " )\n"
    << ": " << res(t.letter, 104) << " " << m << "\n";
  return s.str();
}

// run(a, b, p, n) does every type's block; sq(x) is x * x.
inline std::string FarFloatTrees() {
  std::string s = "$1 far.c\n+Gres S" + std::to_string(kResultBytes) + "\n";
  for (const Type& t : kTypes) s += std::string("G!g") + t.letter + " " + t.letter + "\n";
  s +=
      "G!gk{\nF8 #0.375\nF10 #-2.5\n}\nG!gw I\n+Xrun F N V\nd #1 F8\nd #2 F8\nd #3 R4\nd #4 I\n{\n";
  for (int i = 0; i < 3; ++i) s += Block(kTypes[i], i);
  s += ": @ F G!gF @ F10 + ' #3 R4 #12\n: @ F + Gres #" + std::to_string(kCross) +
       " @ F G!gF\n: @ F8 G!gF8 @ F ' #3 R4\n: @ F8 + Gres #" + std::to_string(kCross + 4) +
       " @ F8 G!gF8\n";
  s += ": @ I G!gw #4660\nc + @ I G!gw #1\nc | @ I G!gw ' #4 I\n: @ I + Gres #" +
       std::to_string(kWordResult) + " @ I G!gw\n";
  s +=
      ": @ F8 + Gres #" + std::to_string(kInitialised) + " + * @ F8 G!gk @ F10 + G!gk #8 ' #1 F8\n";
  s += "}\n+Xsq F N F8\nd #1 F8\n{\nv F8 * ' #1 F8 ' #1 F8\n}\n";
  return s;
}

}  // namespace gen86test
