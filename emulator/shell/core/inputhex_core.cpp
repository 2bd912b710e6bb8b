/*
 * Filters keys, parses typed numbers, addresses and register names, and keeps the history of
 * entries for an input dialog. A Prepare call sets the flags for one kind of entry, InputKeyPasses
 * applies such flags to single keys, and the matching Accept call records the text and parses it.
 * AcceptHexData therefore depends on the preceding PrepareHexData. A missing or empty entry
 * returns false quietly, whereas text that cannot be parsed also raises an error prompt.
 * ScriptedAddressAsker runs the same sequence with queued answers.
 */
#include "core/inputhex_core.h"

#include <cctype>

#include "cpu/registers.h"
#include "platform/base/inifile.h"
#include "platform/base/intparse.h"
#include "platform/base/prompts.h"

namespace {

std::string Upper(std::string_view text) {
  std::string u(text);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return Upper(a) == Upper(b);
}

bool IsHexDigit(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

bool IsControl(char32_t c) {
  return c < 32;
}

// A register name or else a hexadecimal number of at most 32 bits.
bool RegisterOrHex(std::string_view part, const RegisterLookup& registers, uint32_t& value) {
  int32_t r = 0;
  // The lookup may be empty, which leaves hexadecimal as the only reading.
  if (registers && registers(part, r)) {
    value = static_cast<uint32_t>(r);
    return true;
  }
  return ParseHexEntry(part, value);
}

// Optional leading blanks, one sign, then decimal digits only, in 32 bits.
bool ParseSignedDecimal(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  if (i == text.size() || (text[i] != '+' && text[i] != '-')) return false;
  return ParseDecimalEntry(text.substr(i), value);
}

}  // namespace

bool RegisterValueIn(const RegisterWords& registers, std::string_view name, int32_t& value) {
  const std::string u = Upper(name);
  for (unsigned e = 0; e < 8; ++e) {
    if (u == kWordRegisterNames[e]) {
      value = registers[kRAX + e];
      return true;
    }
    if (u == kByteRegisterNames[e]) {
      const unsigned i = ByteRegisterIndex(e);
      // Two byte registers share a word: an odd index takes the high half, so index 1 reads word 0
      // shifted right by 8.
      const uint16_t word = registers[i / 2];
      value = i % 2 ? word >> 8 : word & 0xFF;
      return true;
    }
  }
  for (unsigned s = 0; s < 4; ++s)
    if (u == kSegmentRegisterNames[s]) {
      value = registers[kRES + s];
      return true;
    }
  // IP, and FLAGS as the register window names it.
  if (u == "IP" || u == "FG") {
    value = registers[u == "IP" ? kRIP : kRFLAGS];
    return true;
  }
  return false;
}

bool InputKeyPasses(const InputFlags& f, char32_t c) {
  if (!f.HexMode) return (c >= '0' && c <= '9') || IsControl(c);
  if (f.AllowSymbol) return true;
  // These letters let register names be typed in hexadecimal mode; the colon and the signs pass
  // the first test and are then decided by their own flags.
  static constexpr std::u32string_view kRegisterLetters = U"ABCDSIPEXLHabcdsipexlh";
  const bool passes = IsHexDigit(c) || kRegisterLetters.find(c) != std::u32string_view::npos ||
                      IsControl(c) || c == ':' || c == '+' || c == '-';
  if (!passes) return false;
  if (c == ':') return f.AllowColon;
  if (c == '+' || c == '-') return f.Signed;
  return true;
}

bool HexEditKeyPasses(char32_t c) {
  return IsControl(c) || IsHexDigit(c);
}

bool ParseHexEntry(std::string_view text, uint32_t& value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (!IsHexDigit(static_cast<unsigned char>(c))) return false;
    // OR with 0x20 lowers the letter, so "B" and "b" both give 11.
    const int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    v = v * 16 + static_cast<unsigned>(d);
    // Checking after each digit keeps `v` within 36 bits, so it cannot overflow however long the
    // text is. Leading zeros do no harm, and `value` is written only on success.
    if (v > 0xFFFFFFFFu) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

bool ParseDecimalEntry(std::string_view text, int32_t& value) {
  return ParseDecimal32(text, value);
}

EntryStatus ParseAddressEntry(const std::string& text, const InputFlags& flags, bool physical,
                              const SymbolQuery* symbols, const RegisterLookup& registers,
                              uint16_t& segment, uint16_t& offset) {
  if (flags.AllowSymbol && symbols) {
    uint16_t s = 0, o = 0;
    // Symbols win over numbers: a text such as "ABC" that names a symbol is not read as
    // hexadecimal.
    if (symbols->GetSymbolAddress(text, s, o)) {
      if (physical) return EntryStatus::kSymbolInPhysical;
      segment = s;
      offset = o;
      return EntryStatus::kOk;
    }
  }
  // Without a colon the caller's segment stays as it was, except for a physical entry, which sets
  // both words.
  std::string_view offsetPart = text;
  const size_t colon = text.find(':');
  if (colon != std::string::npos) {
    if (physical) return EntryStatus::kColonInPhysical;
    const std::string_view segmentPart = std::string_view(text).substr(0, colon);
    offsetPart = std::string_view(text).substr(colon + 1);
    // Outside signed mode "1234:" therefore means offset 0; signed mode still demands a sign and
    // refuses it.
    if (offsetPart.empty()) offsetPart = "0";
    uint32_t s = 0;
    if (segmentPart.size() > kMaxEntryPart || !RegisterOrHex(segmentPart, registers, s))
      return EntryStatus::kConversionError;
    segment = static_cast<uint16_t>(s);
  }
  if (offsetPart.size() > kMaxEntryPart) return EntryStatus::kConversionError;
  if (flags.Signed) {
    int32_t v = 0;
    if (!ParseSignedDecimal(offsetPart, v)) return EntryStatus::kConversionError;
    // A negative value wraps to 16 bits: -2 becomes 0xFFFE.
    offset = static_cast<uint16_t>(v);
    return EntryStatus::kOk;
  }
  uint32_t v = 0;
  if (!RegisterOrHex(offsetPart, registers, v)) return EntryStatus::kConversionError;
  // A physical address is split into its high and low words, not into a segment times 16: 123456
  // gives 0012 and 3456.
  if (physical) segment = static_cast<uint16_t>(v >> 16);
  offset = static_cast<uint16_t>(v);
  return EntryStatus::kOk;
}

void InputHistory::AddHistory(const std::string& text) {
  if (text.empty()) return;
  for (size_t i = 0; i < items_.size(); ++i)
    if (SameIgnoringCase(items_[i], text)) {
      // A repeated entry goes to the front in its earlier spelling; it must be moved out before
      // the erase destroys it. Returning here also leaves the size unchanged.
      std::string kept = std::move(items_[i]);
      items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(i));
      items_.push_front(std::move(kept));
      return;
    }
  if (items_.size() == kSize) items_.pop_back();
  items_.push_front(text);
}

void InputHistory::LoadHistory(const IniFile* file) {
  items_.clear();
  if (!file) return;
  while (items_.size() < kSize) {
    // The list size doubles as the next key number, so loading stops at the first missing or empty
    // item.
    std::string v = file->ReadString(section_, "ITEM" + std::to_string(items_.size()), "");
    if (v.empty()) break;
    items_.push_back(std::move(v));
  }
}

void InputHistory::SaveHistory(IniFile& file) const {
  // Erasing first removes higher-numbered items left from a longer list, which LoadHistory would
  // otherwise pick up.
  file.EraseSection(section_);
  for (size_t i = 0; i < items_.size(); ++i)
    file.WriteString(section_, "ITEM" + std::to_string(i), items_[i]);
}

void InputHexCore::PrepareHexData(bool offsetOnly, bool isSigned, bool allowSymbol) {
  ShowAbsolute = false;
  flags = {true, !offsetOnly, isSigned, allowSymbol};
  // Physical starts off for each address entry; whoever sets it must do so between this call and
  // AcceptHexData.
  Physical = false;
}

void InputHexCore::PrepareHex(bool showAbsolute) {
  ShowAbsolute = showAbsolute;
  flags = {true, false, false, false};
}

void InputHexCore::PrepareInt() {
  ShowAbsolute = false;
  flags = {false, false, false, false};
}

void InputHexCore::PrepareString() {
  ShowAbsolute = false;
  flags = {true, true, false, true};
}

bool InputHexCore::Confirmed(const std::optional<std::string>& entry) {
  if (!entry || entry->empty()) return false;
  // The text enters the history before it is parsed, so one that is then refused is kept there
  // too.
  history.AddHistory(*entry);
  return true;
}

bool InputHexCore::AcceptHexData(const std::optional<std::string>& entry, uint16_t& segment,
                                 uint16_t& offset, const std::string& errorText) {
  if (!Confirmed(entry)) return false;
  switch (ParseAddressEntry(*entry, flags, Physical, symbols_, registers_, segment, offset)) {
    case EntryStatus::kOk: return true;
    case EntryStatus::kSymbolInPhysical: prompts_.Error(kSymbolInPhysicalText); return false;
    case EntryStatus::kColonInPhysical: prompts_.Error(kColonInPhysicalText); return false;
    case EntryStatus::kConversionError: prompts_.Error(errorText); return false;
  }
  return false;
}

bool InputHexCore::AcceptHex(const std::optional<std::string>& entry, uint32_t& value,
                             const std::string& errorText) {
  if (!Confirmed(entry)) return false;
  if (ParseHexEntry(*entry, value)) return true;
  // A refused text zeroes the caller's value, while a missing or empty entry leaves it untouched.
  value = 0;
  prompts_.Error(errorText);
  return false;
}

bool InputHexCore::AcceptInt(const std::optional<std::string>& entry, int32_t& value,
                             const std::string& errorText) {
  if (!Confirmed(entry)) return false;
  if (ParseDecimalEntry(*entry, value)) return true;
  value = 0;
  prompts_.Error(errorText);
  return false;
}

bool InputHexCore::AcceptString(const std::optional<std::string>& entry, std::string& text) {
  if (!Confirmed(entry)) return false;
  text = *entry;
  return true;
}

std::optional<std::string> ScriptedAddressAsker::Next(const AddressPrompt& p) {
  // The request is logged even when the script has run out; the empty result then counts as no
  // entry.
  requests.push_back(p);
  if (script_.empty()) return std::nullopt;
  Entry e = std::move(script_.front());
  script_.pop_front();
  core.Physical = e.physical;
  return e.text;
}

bool ScriptedAddressAsker::GetInputHexData(const AddressPrompt& p, uint16_t& segment,
                                           uint16_t& offset, bool offsetOnly, bool isSigned,
                                           bool allowSymbol, const std::string& errorText) {
  core.PrepareHexData(offsetOnly, isSigned, allowSymbol);
  // Next must run after PrepareHexData, which would clear the Physical flag that Next takes from
  // the script, and before AcceptHexData, which reads it.
  const std::optional<std::string> entry = Next(p);
  return core.AcceptHexData(entry, segment, offset, errorText);
}

bool ScriptedAddressAsker::GetInputHex(const AddressPrompt& p, uint32_t& value, bool showAbsolute,
                                       const std::string& errorText) {
  core.PrepareHex(showAbsolute);
  return core.AcceptHex(Next(p), value, errorText);
}

bool ScriptedAddressAsker::GetInputInt(const AddressPrompt& p, int32_t& value,
                                       const std::string& errorText) {
  core.PrepareInt();
  return core.AcceptInt(Next(p), value, errorText);
}

bool ScriptedAddressAsker::GetInputString(const AddressPrompt& p, std::string& text,
                                          const std::string&) {
  // Any non-empty text is accepted, so the error text has no use here.
  core.PrepareString();
  return core.AcceptString(Next(p), text);
}
