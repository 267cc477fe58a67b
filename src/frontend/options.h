// UCI options: the option record, the registry ordered case-insensitively by
// name and listed in registration order, the engine's option table, the
// "setoption" command and its validation, and readers by name.
#pragma once

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

namespace marvolt {

// Character-by-character comparison after lowering each character; a proper
// prefix is less.
bool case_insensitive_less(std::string_view a, std::string_view b);
inline bool case_insensitive_equal(std::string_view a, std::string_view b) {
  return !case_insensitive_less(a, b) && !case_insensitive_less(b, a);
}

struct CaseInsensitiveLess {
  bool operator()(const std::string& a, const std::string& b) const { return case_insensitive_less(a, b); }
};

class UciOption {
 public:
  using OnChange = std::function<void(const UciOption&)>;

  // Button, string, check, spin and combo options; a combo's default text
  // lists its words separated by " var ".
  static UciOption button(OnChange on_change = {});
  static UciOption string(const std::string& value, OnChange on_change = {});
  static UciOption check(bool value, OnChange on_change = {});
  static UciOption spin(double value, int min, int max, OnChange on_change = {});
  static UciOption combo(const std::string& words, const std::string& current, OnChange on_change = {});

  // Later subsystems attach their action at start-up, after registration.
  void set_on_change(OnChange on_change) { on_change_ = std::move(on_change); }

  // Spin: the current value's leading number; check: 1 for "true", else 0.
  double number() const;
  const std::string& text() const { return current_; }
  // Combo comparison: equal to the word, ignoring case.
  bool matches(std::string_view word) const { return case_insensitive_equal(current_, word); }

  const std::string& type() const { return type_; }
  const std::string& default_value() const { return default_; }
  int min() const { return min_; }
  int max() const { return max_; }
  unsigned index() const { return index_; }

  // The line listed by "uci", beginning with a newline.
  std::string listing_line(const std::string& name) const;

 private:
  friend class OptionRegistry;
  friend void assign_option(UciOption& option, const std::string& value);

  std::string default_;
  std::string current_;
  std::string type_;
  int min_ = 0;
  int max_ = 0;
  unsigned index_ = 0;
  OnChange on_change_;
};

class OptionRegistry {
 public:
  // Inserts an option with the next registration index (ignored if the name exists).
  void add(const std::string& name, UciOption option);

  bool contains(const std::string& name) const { return options_.count(name) != 0; }
  // Lookups are case-insensitive. Absent names give a default button and
  // change nothing, so reads from search threads never modify the map.
  UciOption& operator[](const std::string& name);
  const UciOption& operator[](const std::string& name) const;
  std::size_t size() const { return options_.size(); }

  // Every option's line in registration order.
  std::string listing() const;

 private:
  std::map<std::string, UciOption, CaseInsensitiveLess> options_;
  unsigned next_index_ = 0;
};

// Inserts the engine's option table in listing order; runs no handler.
void register_options(OptionRegistry& registry);
#ifdef MARVOLT_TUNE
// The tuning build's options, after the others: one per marked search number.
void register_tunable_options(OptionRegistry& registry);
#endif

// Applies a value unless it is invalid for the option's type, then runs the
// on-change handler. Invalid values are ignored silently.
void assign_option(UciOption& option, const std::string& value);

// What a "setoption" line asks for.
struct OptionSetting {
  std::string name, value;
};
// The rest of a "setoption" line: "name <words> value <words>".
OptionSetting read_setoption(std::istringstream& is);
// Assigns the setting's value, or prints "No such option: <name>".
void apply_setoption(OptionRegistry& registry, const OptionSetting& setting);
// Reads and applies the rest of a "setoption" line.
void setoption_command(OptionRegistry& registry, std::istringstream& is);

}  // namespace marvolt
