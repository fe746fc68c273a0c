/*
 * Turns the raw command line in Given into Settings, or throws UsageError with the text to show.
 * Validate first lets CheckGiven reject a malformed line, then reads the general options and runs
 * the Choose steps, which share one Settings object. CountOf and SecondsOf convert and range-check
 * single numbers.
 */
#include "cli/settings.h"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "forms/registry.h"

namespace qxencode {

namespace {

// Relies on the refused options standing together in Opt; an enumerator put between them would be
// refused too.
bool IsRefused(Opt o) { return o >= Opt::RefusedKey && o <= Opt::RefusedHsKey; }

std::string RefusedKeyMessage(const std::string& name) {
  return name +
         " is refused: a key on the command line can be read by every user of the machine in the "
         "process list. Put it in an environment variable (" +
         name + "-env NAME) or in a file only you can read (" + name + "-file PATH)";
}

// Names positions in argv and never the text, which may be a secret: {3, 5} gives "arguments 3, 5
// were not expected".
std::string StrayMessage(const std::vector<int>& stray) {
  std::string positions;
  for (int p : stray) positions += (positions.empty() ? "" : ", ") + std::to_string(p);
  return (stray.size() == 1 ? "argument " : "arguments ") + positions +
         (stray.size() == 1 ? " was" : " were") +
         " not expected: an unknown option, or a value that no option takes";
}

// What is wrong with the command line before any option is read for its
// meaning: a key on it (said first, whatever else is wrong), what CLI11
// could not read, arguments that no option took, an option given twice, an
// empty value.
void CheckGiven(const Given& g) {
  for (Opt o : g.command->options) {
    if (IsRefused(o) && g.Has(o)) throw UsageError{RefusedKeyMessage(OptionName(o))};
  }
  if (!g.error.empty()) throw UsageError{g.error};
  if (!g.stray.empty()) throw UsageError{StrayMessage(g.stray)};
  // Once this loop passes, no listed option has more than one value, so reading the front one in
  // Given::Value loses nothing.
  for (Opt o : g.command->options) {
    const std::size_t i = static_cast<std::size_t>(o);
    if (g.counts[i] > 1) throw UsageError{OptionName(o) + " is given more than once"};
    for (const std::string& v : g.values[i]) {
      if (v.empty()) throw UsageError{OptionName(o) + ": the value is empty"};
    }
  }
}

}  // namespace

std::size_t CountOf(const Given& g, Opt option, std::size_t low, std::size_t high,
                    std::size_t otherwise) {
  if (!g.Has(option)) return otherwise;
  const std::string& text = g.Value(option);
  std::size_t n = 0;
  // Nine digits at most keep n below 1000000000, so the sum cannot overflow; a longer number is
  // refused even with leading zeros.
  bool ok = !text.empty() && text.size() <= 9;
  for (char c : text) {
    ok = ok && c >= '0' && c <= '9';
    if (ok) n = n * 10 + static_cast<std::size_t>(c - '0');
  }
  if (ok && n >= low && n <= high) return n;
  throw UsageError{OptionName(option) + " takes a whole number from " + std::to_string(low) +
                   (high < 1000000000 ? " to " + std::to_string(high) : std::string(" on"))};
}

double SecondsOf(const Given& g, Opt option, double low, double high, double otherwise) {
  if (!g.Has(option)) return otherwise;
  const std::string& text = g.Value(option);
  bool ok = !text.empty() && text.size() <= 12 && text != "." &&
            std::count(text.begin(), text.end(), '.') <= 1;
  // Only digits and one point reach strtod, so signs, exponents, "inf" and "nan" are refused,
  // while ".5" and "5." pass.
  for (char c : text) ok = ok && ((c >= '0' && c <= '9') || c == '.');
  const double n = ok ? std::strtod(text.c_str(), nullptr) : 0;
  if (ok && n >= low && n <= high) return n;
  // to_string writes six decimals: 0.01 becomes "0.010000", then "0.01"; 3600 becomes "3600.",
  // then "3600".
  const auto shown = [](double v) {
    std::string t = std::to_string(v);
    t.erase(t.find_last_not_of('0') + 1);
    if (t.back() == '.') t.pop_back();
    return t;
  };
  throw UsageError{OptionName(option) + " takes a number of seconds from " + shown(low) + " to " +
                   shown(high)};
}

unsigned DefaultJobs() {
  // The library may return 0 when the number of cores is unknown.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : cores;
}

// Compares addresses, so both rows must point at the registry's own entry, not a copy.
bool Settings::UsesArgon2id() const {
  const FormRow* argon2id = FindForm("argon2id");
  return source.row == argon2id || target.row == argon2id;
}

Settings Validate(const Given& g) {
  CheckGiven(g);
  Settings s;
  s.command = g.command;
  if (g.Has(Opt::Progress) && g.Has(Opt::NoProgress))
    throw UsageError{"--progress and --no-progress exclude each other"};
  s.progress = g.Has(Opt::Progress)     ? ProgressMode::Always
               : g.Has(Opt::NoProgress) ? ProgressMode::Never
                                        : ProgressMode::Auto;
  s.jobs = static_cast<unsigned>(CountOf(g, Opt::Jobs, 1, 1024, DefaultJobs()));
  s.keepGoing = g.Has(Opt::KeepGoing);
  s.lenient = g.Has(Opt::Lenient);
  s.binaryPlaintexts = g.Has(Opt::BinaryPlaintexts);
  ChooseMigrate(g, s);
  // These two modes convert nothing, so they need no forms or keys; RunMigrate skips Prepare for
  // them as well.
  if (s.status || s.finish) return s;
  ChooseForms(g, s);
  ChooseKeys(g, s);
  ChooseInput(g, s);
  ChooseArgon2(g, s);
  ChooseVerify(g, s);
  return s;
}

}  // namespace qxencode
