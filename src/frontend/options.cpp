/*
 * Keeps each UCI option as text with a type, lists the options and changes them on command.
 * register_options fills the registry; a setoption line is then split by read_setoption, looked up
 * by apply_setoption and checked by assign_option, which stores the text and runs the handler.
 * Numbers have no field of their own: number() parses the current text at each call. The map
 * orders names without regard to case, so each option also carries the index from which listing()
 * rebuilds the registration order.
 */
#include "frontend/options.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "eval/network/parameters.h"
#include "platform/output.h"
#include "search/options.h"
#include "tablebases/probe.h"

namespace marvolt {

namespace {

// The leading number of a text; false when the text does not start with one.
bool leading_number(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  // strtod leaves end at begin when it could read nothing. Trailing text is accepted: "12abc"
  // gives 12 and true.
  return end != begin;
}

// The words are split at blanks, so a value that itself contains a blank matches none of them.
bool is_combo_word(const std::string& words, const std::string& value) {
  std::istringstream is(words);
  std::string word;
  while (is >> word)
    if (case_insensitive_equal(word, value)) return true;
  return false;
}

}  // namespace

bool case_insensitive_less(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The cast keeps bytes above 127 from reaching tolower as negative numbers, for which its
    // behaviour is undefined.
    int ca = std::tolower(static_cast<unsigned char>(a[i]));
    int cb = std::tolower(static_cast<unsigned char>(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

UciOption UciOption::button(OnChange on_change) {
  UciOption o;
  o.type_ = "button";
  o.on_change_ = on_change;
  return o;
}

UciOption UciOption::string(const std::string& value, OnChange on_change) {
  UciOption o;
  o.type_ = "string";
  o.default_ = o.current_ = value;
  o.on_change_ = on_change;
  return o;
}

UciOption UciOption::check(bool value, OnChange on_change) {
  UciOption o;
  o.type_ = "check";
  o.default_ = o.current_ = value ? "true" : "false";
  o.on_change_ = on_change;
  return o;
}

UciOption UciOption::spin(double value, int min, int max, OnChange on_change) {
  UciOption o;
  o.type_ = "spin";
  // to_string writes six decimals, so 16 is held as "16.000000". Readers parse it back, and
  // listing_line cuts the fraction off.
  o.default_ = o.current_ = std::to_string(value);
  o.min_ = min;
  o.max_ = max;
  o.on_change_ = on_change;
  return o;
}

UciOption UciOption::combo(const std::string& words, const std::string& current, OnChange on_change) {
  UciOption o;
  o.type_ = "combo";
  // Unlike the other types, default_ here is the whole word list, which listing_line prints after
  // "default" and assign_option searches for valid words. Only current_ is a single choice.
  o.default_ = words;
  o.current_ = current;
  o.on_change_ = on_change;
  return o;
}

double UciOption::number() const {
  if (type_ == "check") return current_ == "true" ? 1 : 0;
  double value = 0;
  return leading_number(current_, value) ? value : 0;
}

std::string UciOption::listing_line(const std::string& name) const {
  std::string line = "\noption name " + name + " type " + type_;
  if (type_ == "string" || type_ == "check" || type_ == "combo") {
    line += " default " + default_;
  } else if (type_ == "spin") {
    double value = 0;
    leading_number(default_, value);
    line += " default " + std::to_string(static_cast<long long>(value)) + " min " + std::to_string(min_) + " max " +
            std::to_string(max_);
  }
  return line;
}

void OptionRegistry::add(const std::string& name, UciOption option) {
  option.index_ = next_index_;
  // The index advances only when the name was new, so a refused duplicate leaves no gap and
  // indices run from 0 to next_index_ - 1.
  if (options_.emplace(name, std::move(option)).second) ++next_index_;
}

UciOption& OptionRegistry::operator[](const std::string& name) {
  auto it = options_.find(name);
  if (it != options_.end()) return it->second;
  // One placeholder per thread, reset at each failed lookup: whatever a caller wrote to it is gone
  // by the next one, and threads do not share it. A reference to it should not be kept.
  static thread_local UciOption absent;
  absent = UciOption::button();
  return absent;
}

const UciOption& OptionRegistry::operator[](const std::string& name) const {
  // The cast is harmless to the map, since the other overload only searches it and never inserts.
  return const_cast<OptionRegistry&>(*this)[name];
}

std::string OptionRegistry::listing() const {
  // Each entry is put in the slot of its index, which turns the map's alphabetical order into
  // registration order without sorting.
  std::vector<const std::pair<const std::string, UciOption>*> ordered(next_index_, nullptr);
  for (const auto& entry : options_) ordered[entry.second.index_] = &entry;
  std::string text;
  for (const auto* entry : ordered)
    if (entry) text += entry->second.listing_line(entry->first);
  return text;
}

void register_options(OptionRegistry& registry) {
  // The defaults are the search's and the tablebase ranking's own.
  const SearchOptions search;
  const TbProbeOptions tablebases;
  // The order of these calls is the order of the listing, so moving a line changes what "uci"
  // prints.
  registry.add("Debug Log File", UciOption::string(""));
  registry.add("Contempt", UciOption::spin(search.contempt, -100, 100));
  registry.add("Analysis Contempt",
               UciOption::combo("Both var Off var White var Black var Both", search.analysis_contempt));
  registry.add("Threads", UciOption::spin(search.threads, 1, 512));
  registry.add("Hash", UciOption::spin(double(search.hash_mb), 1, 33554432));
  registry.add("Clear Hash", UciOption::button());
  registry.add("Ponder", UciOption::check(search.ponder));
  registry.add("MultiPV", UciOption::spin(search.multi_pv, 1, 500));
  registry.add("Skill Level", UciOption::spin(search.skill_level, 0, 20));
  registry.add("Move Overhead", UciOption::spin(search.move_overhead, 0, 5000));
  registry.add("Slow Mover", UciOption::spin(search.slow_mover, 10, 1000));
  registry.add("nodestime", UciOption::spin(double(search.nodestime), 0, 10000));
  registry.add("UCI_Chess960", UciOption::check(search.chess960));
  registry.add("UCI_AnalyseMode", UciOption::check(search.analyse_mode));
  registry.add("UCI_LimitStrength", UciOption::check(search.limit_strength));
  registry.add("UCI_Elo", UciOption::spin(search.uci_elo, 1350, 2850));
  registry.add("UCI_ShowWDL", UciOption::check(search.show_wdl));
  registry.add("SyzygyPath", UciOption::string("<empty>"));
  registry.add("SyzygyProbeDepth", UciOption::spin(tablebases.probe_depth, 1, 100));
  registry.add("Syzygy50MoveRule", UciOption::check(tablebases.use_50_move_rule));
  registry.add("SyzygyProbeLimit", UciOption::spin(tablebases.probe_limit, 0, 7));
  registry.add("Use NNUE", UciOption::check(true));
  registry.add("EvalFile", UciOption::string(DefaultNetworkName));
#ifdef MARVOLT_TUNE
  register_tunable_options(registry);
#endif
}

void assign_option(UciOption& option, const std::string& value) {
  const std::string& type = option.type_;
  // An empty value is meaningful only for a button, which takes no value; the other types keep
  // their current text.
  if (type != "button" && value.empty()) return;
  // Only the exact lower-case words pass, because number() compares the text with "true" and would
  // read "True" as 0.
  if (type == "check" && value != "true" && value != "false") return;
  if (type == "spin") {
    double number = 0;
    // Not a number at all, or NaN, which no range check would catch.
    if (!leading_number(value, number) || std::isnan(number)) return;
    // Both bounds are included: with 1 to 512, "512" is taken and "513" leaves the option as it
    // was.
    if (number < option.min_ || number > option.max_) return;
  }
  // "var" separates the words of the default text; it is never a value in
  // any spelling.
  if (type == "combo" && (!is_combo_word(option.default_, value) || case_insensitive_equal(value, "var"))) return;
  if (type != "button") option.current_ = value;
  // The handler runs after the store, so it reads the new value through the registry. It runs even
  // when the value equals the old one.
  if (option.on_change_) option.on_change_(option);
}

OptionSetting read_setoption(std::istringstream& is) {
  // Words are joined with single blanks, so runs of blanks collapse: "name Skill Level value 10"
  // gives "Skill Level" and "10". Without "value" the first loop uses up the stream and the value
  // stays empty, as for "Clear Hash".
  OptionSetting setting;
  std::string token;
  is >> token;  // "name"
  while (is >> token && token != "value") setting.name += (setting.name.empty() ? "" : " ") + token;
  while (is >> token) setting.value += (setting.value.empty() ? "" : " ") + token;
  return setting;
}

void apply_setoption(OptionRegistry& registry, const OptionSetting& setting) {
  // contains() must be asked first: for an unknown name operator[] would hand back the placeholder
  // button, and the setting would vanish without a message.
  if (registry.contains(setting.name)) assign_option(registry[setting.name], setting.value);
  else sync_println("No such option: " + setting.name);
}

void setoption_command(OptionRegistry& registry, std::istringstream& is) {
  apply_setoption(registry, read_setoption(is));
}

}  // namespace marvolt
