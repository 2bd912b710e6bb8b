// A scratch installation for driver runs: the pass recorder linked under the
// names of every program the driver starts (bin/), a working directory
// (work/), a directory for temporaries (tmp/) and an empty PATH directory.
#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace nvtest {

struct Outcome {
  int status = 0;
  std::string output;              // standard output and error, joined
  std::string log;                 // the recorder's log
  std::vector<std::string> files;  // left in work/ and tmp/, sorted
};

class Rig {
 public:
  Rig();
  ~Rig();
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path Work() const { return root_ / "work"; }
  std::string Bin() const { return (root_ / "bin").string(); }

  // Puts the kit's real program in place of the recorder; false when it
  // is not built.
  bool Real(const std::string& name);
  void Remove(const std::string& name);
  void Write(const std::string& name, const std::string& text);  // below work/
  std::string Read(const std::string& name) const;

  // Runs nvc86 in work/ with the arguments as given; the environment gets
  // PATH (the empty directory), NVREC_LOG and `env`. Scratch paths in the
  // texts read "$R", temporaries T0, T1, ... in the order they first appear.
  Outcome Run(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {});

 private:
  std::string Normalise(std::string text, std::map<std::string, std::string>& temps) const;
  std::filesystem::path root_;
};

}  // namespace nvtest
