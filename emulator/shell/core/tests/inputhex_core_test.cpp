// The address input without its window: parser, key filter, history and the
// entry operations as the dialog and the scripted asker run them.
#include "core/inputhex_core.h"

#include <gtest/gtest.h>

#include <map>

#include "platform/base/inifile.h"
#include "platform/base/prompts.h"
#include "platform/base/tests/tempdir.h"

namespace {

// DS 0x3000, SI 0x0042, AX 0x1234; the rest zero.
RegisterWords TestRegisters() {
  // The indexes follow the order AX, CX, DX, BX, SP, BP, SI, DI, ES, CS, SS, DS, IP, FG, which
  // RegisterNames below checks in full.
  RegisterWords r{};
  r[0] = 0x1234;   // AX
  r[6] = 0x0042;   // SI
  r[11] = 0x3000;  // DS
  return r;
}

// The callable builds the register set anew for each lookup and captures nothing, so it can be
// stored by an asker without any lifetime to watch.
RegisterLookup Lookup() {
  return
      [](std::string_view name, int32_t& v) { return RegisterValueIn(TestRegisters(), name, v); };
}

// Names are matched with their exact case. An unknown name returns false and leaves s and o
// untouched, so the parser can go on to read the text as a number.
struct FakeSymbols : SymbolQuery {
  std::map<std::string, std::pair<uint16_t, uint16_t>> table;
  bool GetSymbolAddress(const std::string& name, uint16_t& s, uint16_t& o) const override {
    auto it = table.find(name);
    if (it == table.end()) return false;
    s = it->second.first;
    o = it->second.second;
    return true;
  }
};

TEST(AddressEntry, ParseTable) {
  FakeSymbols symbols;
  symbols.table["_main"] = {0x1000, 0x0120};
  using S = EntryStatus;
  struct Case {
    const char* text;
    bool isSigned, allowSymbol, physical;
    S status;
    uint16_t segment, offset;  // preset segment 0x2000, offset 0x5555
  };
  // The expected segment and offset also show what a failed parse has already written. "1:2:3"
  // stores segment 0001 before its offset part is rejected, while "xyz" leaves both presets, so a
  // caller must not rely on the segment after an error. Without physical, "12345" keeps its low 16
  // bits and the preset segment; with it, the number is split into 0001:2345. Signed offsets are
  // decimal and need their sign, yet the segment before the colon stays hexadecimal, as "1234:+8"
  // shows.
  const Case cases[] = {
      {"1234", false, false, false, S::kOk, 0x2000, 0x1234},
      {"1000:", false, false, false, S::kOk, 0x1000, 0x0000},
      {"ds:si", false, false, false, S::kOk, 0x3000, 0x0042},
      {"DS:SI", false, false, false, S::kOk, 0x3000, 0x0042},
      {"Ax", false, false, false, S::kOk, 0x2000, 0x1234},
      {"12345", false, false, false, S::kOk, 0x2000, 0x2345},
      {"12345", false, false, true, S::kOk, 0x0001, 0x2345},
      {"FFFFFFFF", false, false, false, S::kOk, 0x2000, 0xFFFF},
      {"100000000", false, false, false, S::kConversionError, 0x2000, 0x5555},  // over 32 bits
      {"000000000001", false, false, false, S::kOk, 0x2000, 0x0001},
      {"0000000000000001", false, false, false, S::kConversionError, 0x2000, 0x5555},  // 16 chars
      {"0000000000000001:0", false, false, false, S::kConversionError, 0x2000, 0x5555},
      {"1:0000000000000001", false, false, false, S::kConversionError, 0x0001, 0x5555},
      {"xyz", false, false, false, S::kConversionError, 0x2000, 0x5555},
      {":10", false, false, false, S::kConversionError, 0x2000, 0x5555},
      {"1:2:3", false, false, false, S::kConversionError, 0x0001, 0x5555},
      {"+10", true, false, false, S::kOk, 0x2000, 10},
      {"10", true, false, false, S::kConversionError, 0x2000, 0x5555},
      {"-2", true, false, false, S::kOk, 0x2000, 0xFFFE},
      {"  -2", true, false, false, S::kOk, 0x2000, 0xFFFE},
      {"-2x", true, false, false, S::kConversionError, 0x2000, 0x5555},
      {"1234:+8", true, false, false, S::kOk, 0x1234, 8},
      {"_main", false, true, false, S::kOk, 0x1000, 0x0120},
      {"_main", false, false, false, S::kConversionError, 0x2000, 0x5555},  // symbols not allowed
      {"_main", false, true, true, S::kSymbolInPhysical, 0x2000, 0x5555},
      {"1000:0", false, false, true, S::kColonInPhysical, 0x2000, 0x5555},
      {"ab", false, true, false, S::kOk, 0x2000, 0x00AB},  // not a symbol: a number
  };
  for (const Case& c : cases) {
    uint16_t segment = 0x2000, offset = 0x5555;
    InputFlags f;
    f.Signed = c.isSigned;
    f.AllowSymbol = c.allowSymbol;
    // The symbol table is passed in each case, so "_main" without AllowSymbol fails because of the
    // flag and not for want of a table.
    const S status = ParseAddressEntry(c.text, f, c.physical, &symbols, Lookup(), segment, offset);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(segment, c.segment);
    EXPECT_EQ(offset, c.offset);
  }
}

TEST(AddressEntry, RegisterNames) {
  RegisterWords r{};
  // Gives each register a different word whose two bytes differ as well: BX, at index 3, gets
  // 4403. A mixed-up register or byte half therefore shows in the comparison. The largest, EE0D
  // for index 13, still fits 16 bits.
  for (unsigned i = 0; i < 14; ++i) r[i] = static_cast<uint16_t>(0x1100 * (i + 1) + i);
  const char* words[] = {"AX", "CX", "DX", "BX", "SP", "BP", "SI",
                         "DI", "ES", "CS", "SS", "DS", "IP", "FG"};
  int32_t v = -1;
  for (unsigned i = 0; i < 14; ++i) {
    ASSERT_TRUE(RegisterValueIn(r, words[i], v)) << words[i];
    EXPECT_EQ(v, r[i]) << words[i];
  }
  const char* bytes[] = {"al", "ah", "cl", "ch", "dl", "dh", "bl", "bh"};
  for (unsigned i = 0; i < 8; ++i) {
    ASSERT_TRUE(RegisterValueIn(r, bytes[i], v)) << bytes[i];
    // The byte names come in low, high pairs in the order of the first four words, so i / 2 finds
    // the word and an odd i means its high byte. For "bh" i is 7: r[3] is 4403 and the result 44.
    EXPECT_EQ(v, i % 2 ? r[i / 2] >> 8 : r[i / 2] & 0xFF) << bytes[i];
  }
  // A name has to match as a whole: neither a longer form nor a part of a known name is accepted,
  // and the flags word answers to FG alone among the spellings tried here.
  EXPECT_FALSE(RegisterValueIn(r, "EAX", v));
  EXPECT_FALSE(RegisterValueIn(r, "A", v));
  EXPECT_FALSE(RegisterValueIn(r, "FLAGS", v));
}

TEST(AddressEntry, KeyFilterPerMode) {
  // The flags are filled by position, so reordering the fields of InputFlags would change these
  // modes without a compile error.
  const InputFlags hexData{true, true, false, false};
  const InputFlags offsetOnly{true, false, false, false};
  const InputFlags isSigned{true, true, true, false};
  const InputFlags symbol{true, true, false, true};
  const InputFlags decimal{false, false, false, false};
  struct Case {
    char32_t c;
    bool hexData, offsetOnly, isSigned, symbol, decimal;
  };
  // The hexadecimal modes let s, X, h and p through because register names such as DS, AX, AH and
  // SP may be typed; g belongs to none and passes in symbol mode alone. The colon is refused where
  // no segment can be entered. Control characters pass in every mode, or Backspace would stop
  // working.
  const Case cases[] = {
      {U'0', 1, 1, 1, 1, 1},  {U'9', 1, 1, 1, 1, 1},    {U'a', 1, 1, 1, 1, 0},
      {U'F', 1, 1, 1, 1, 0},  {U's', 1, 1, 1, 1, 0},    {U'X', 1, 1, 1, 1, 0},
      {U'h', 1, 1, 1, 1, 0},  {U'p', 1, 1, 1, 1, 0},    {U'g', 0, 0, 0, 1, 0},
      {U'Z', 0, 0, 0, 1, 0},  {U':', 1, 0, 1, 1, 0},    {U'+', 0, 0, 1, 1, 0},
      {U'-', 0, 0, 1, 1, 0},  {U' ', 0, 0, 0, 1, 0},    {U'_', 0, 0, 0, 1, 0},
      {U'\b', 1, 1, 1, 1, 1}, {U'\x1f', 1, 1, 1, 1, 1}, {U'\u00e9', 0, 0, 0, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.c));
    EXPECT_EQ(InputKeyPasses(hexData, c.c), c.hexData);
    EXPECT_EQ(InputKeyPasses(offsetOnly, c.c), c.offsetOnly);
    EXPECT_EQ(InputKeyPasses(isSigned, c.c), c.isSigned);
    EXPECT_EQ(InputKeyPasses(symbol, c.c), c.symbol);
    EXPECT_EQ(InputKeyPasses(decimal, c.c), c.decimal);
  }
  for (char32_t c : {U'0', U'a', U'F', U'\b'}) EXPECT_TRUE(HexEditKeyPasses(c));
  // Stricter than the address filter: even the colon, which hexData accepts, is refused here.
  for (char32_t c : {U'g', U' ', U':', U'\u00e9', U'\u00ff'}) EXPECT_FALSE(HexEditKeyPasses(c));
}

TEST(AddressHistory, NewestEightAndMoveToTop) {
  InputHistory h;
  // Nine entries go into a list of eight, so the oldest, e1, drops out.
  for (int i = 1; i <= 9; ++i) h.AddHistory("e" + std::to_string(i));
  EXPECT_EQ(h.Items(), (std::deque<std::string>{"e9", "e8", "e7", "e6", "e5", "e4", "e3", "e2"}));
  // The comparison ignores case and the entry keeps its earlier spelling: "E7" brings the existing
  // "e7" to the front.
  h.AddHistory("E7");  // the third again, in another case: moved, not doubled
  EXPECT_EQ(h.Items(), (std::deque<std::string>{"e7", "e9", "e8", "e6", "e5", "e4", "e3", "e2"}));
  h.AddHistory("e7");
  h.AddHistory("");
  EXPECT_EQ(h.Items().size(), 8u);
  EXPECT_EQ(h.Items().front(), "e7");
}

TEST(AddressHistory, LoadStopsAtAMissingOrEmptyValueAndSaveRewritesTheSection) {
  TempDir dir;
  WriteText(dir / "p.tpx",
            "[HISTORY]\r\nITEM0=1000:0\r\nITEM1=ds:si\r\nITEM2=\r\nITEM3=after the gap\r\n"
            "[OTHER]\r\nITEM4=x\r\n");
  IniFile file(dir / "p.tpx");
  InputHistory h;
  // Present before the load to show that loading replaces the list instead of adding to it.
  h.AddHistory("stale");
  h.LoadHistory(&file);
  EXPECT_EQ(h.Items(), (std::deque<std::string>{"1000:0", "ds:si"}));
  // ITEM1 is missing here, so reading ends after ITEM0 and ITEM2 is not reached.
  WriteText(dir / "q.tpx", "[HISTORY]\nITEM0=a\nITEM2=c\n");
  IniFile gap(dir / "q.tpx");
  h.LoadHistory(&gap);
  EXPECT_EQ(h.Items(), (std::deque<std::string>{"a"}));
  // Without a file the history is cleared, not kept from the previous project.
  h.LoadHistory(nullptr);
  EXPECT_TRUE(h.Items().empty());

  h.AddHistory("two");
  h.AddHistory("one");
  // The newest entry becomes ITEM0. The section is rewritten as a whole, otherwise the old ITEM2
  // and ITEM3 would remain in it. UpdateFile has to follow before a second IniFile can see the
  // change on disk.
  h.SaveHistory(file);
  ASSERT_TRUE(file.UpdateFile());
  IniFile back(dir / "p.tpx");
  EXPECT_EQ(back.ReadSection("HISTORY"), (std::vector<std::string>{"ITEM0", "ITEM1"}));
  EXPECT_EQ(back.ReadString("HISTORY", "ITEM0", ""), "one");
  EXPECT_EQ(back.ReadString("OTHER", "ITEM4", ""), "x");
}

TEST(AddressAsker, EntryOperations) {
  ScriptedPrompts prompts;
  FakeSymbols symbols;
  symbols.table["start"] = {0xF000, 0x0010};
  ScriptedAddressAsker asker(prompts, Lookup(), &symbols);
  uint16_t segment = 0x2000, offset = 0;
  // Enter sets the answer for the request that follows, so each call is paired with one GetInput
  // call.
  asker.Enter("start");
  EXPECT_TRUE(asker.GetInputHexData({"C", "P", ""}, segment, offset, false, false, true, "Bad"));
  EXPECT_EQ(segment, 0xF000);
  EXPECT_EQ(offset, 0x0010);
  asker.Enter("start", true);  // "Physical Address" chosen
  EXPECT_FALSE(asker.GetInputHexData({"C", "P", ""}, segment, offset, false, false, true, "Bad"));
  asker.Enter("zz");
  EXPECT_FALSE(asker.GetInputHexData({"C", "P", ""}, segment, offset, false, false, false, "Bad"));
  asker.Enter("");  // OK on an empty entry: no message
  EXPECT_FALSE(asker.GetInputHexData({"C", "P", ""}, segment, offset, false, false, false, "Bad"));
  asker.Enter(std::nullopt);
  EXPECT_FALSE(asker.GetInputHexData({"C", "P", ""}, segment, offset, false, false, false, "Bad"));
  // Four refusals leave two messages. The symbol in a physical address has its own text in place
  // of the caller's "Bad"; the empty and the cancelled entry are refused silently.
  EXPECT_EQ(prompts.texts(),
            (std::vector<std::string>{"Symbol cannot use in Physical Address.", "Bad"}));
  EXPECT_EQ(prompts.shown()[1].kind, PromptKind::kError);
  // Every entry joins the history before it is judged; cancelled and empty ones do not.
  EXPECT_EQ(asker.core.history.Items(), (std::deque<std::string>{"zz", "start"}));

  uint32_t value = 7;
  asker.Enter("ffff0000");
  EXPECT_TRUE(asker.GetInputHex({}, value, false, "Illegal Parameter"));
  EXPECT_EQ(value, 0xFFFF0000u);
  asker.Enter("1:2");
  EXPECT_FALSE(asker.GetInputHex({}, value, false, "Illegal Parameter"));
  // A rejected entry sets the value to zero, so the caller's earlier number is lost. GetInputInt
  // does the same below.
  EXPECT_EQ(value, 0u);
  int32_t n = 7;
  asker.Enter("-12");
  EXPECT_TRUE(asker.GetInputInt({}, n, "Illegal Number"));
  EXPECT_EQ(n, -12);
  asker.Enter("12a");
  EXPECT_FALSE(asker.GetInputInt({}, n, "Illegal Number"));
  EXPECT_EQ(n, 0);
  std::string text;
  asker.Enter("any Text: +-");
  EXPECT_TRUE(asker.GetInputString({}, text, ""));
  EXPECT_EQ(text, "any Text: +-");
  EXPECT_EQ(prompts.texts().back(), "Illegal Number");
  // Five address, two hex, two integer and one string request; refused and cancelled ones are
  // recorded too.
  EXPECT_EQ(asker.requests.size(), 10u);
}

}  // namespace
