// The forms a command reads and writes, and their keys: the registry's facts
// (which forms decode, which need a key, which are raw) decide, the same way
// for every command.
#include "cli/settings.h"
#include "forms/registry.h"

namespace qxencode {

namespace {

// Roles other than From and To fall to Opt::Method, None and Hs among them, but Choose handles
// those two before it asks for an option.
Opt OptionOfRole(Role role) {
  return role == Role::From ? Opt::From : role == Role::To ? Opt::To : Opt::Method;
}

std::string OneWay(const FormRow& row, const std::string& option, const char* command) {
  return std::string(row.name) + " is one-way: its values cannot be decoded, so " + command +
         " cannot read them (" + option + " " + row.name + "); check them against passwords " +
         "with verify --method " + row.name;
}

// The form named by the option of role; reading: its values are read.
const FormRow* Named(const Given& g, Role role, bool reading) {
  // The checks below run in a fixed order, and the first that fails picks the message. A missing
  // option comes before an unknown name, and the pair restriction comes before the one-way check.
  const Command& c = *g.command;
  const Opt option = OptionOfRole(role);
  const std::string name = OptionName(option);
  if (!g.Has(option)) throw UsageError{name + " is required"};
  const FormRow* row = FindForm(g.Value(option));
  if (row == nullptr) {
    // The list in the message follows the command: library methods alone where it takes nothing
    // else, decodable forms when values are read, and otherwise every form.
    const auto keep = c.methodsOnly ? LibraryMethod : reading ? Decodes : AnyForm;
    throw UsageError{name + ": not a method; use one of " + FormList(keep)};
  }
  // Outside the Encode calls, a library method passes only if its row has offeredByPair. A row
  // whose method is 0 is let through here, so that the methodsOnly check further down can refuse
  // it with its own message.
  if (c.calls != Calls::Encode && !row->offeredByPair && row->method != 0) {
    throw UsageError{std::string(c.name) + " offers des, aes, base64 and letters; for " +
                     row->name + " use encode" + (row->decodes ? " and decrypt" : "")};
  }
  if (reading && !row->decodes) throw UsageError{OneWay(*row, name, c.name)};
  if (c.methodsOnly && row->method == 0) {
    throw UsageError{std::string(row->name) + " is not a method of " + c.name +
                     ": it is a target of reencode --to and migrate --to, and verify checks it"};
  }
  return row;
}

// The fallback stands in for an absent option only; a name that ParseFormat does not know throws.
Format FormatOf(const Given& g, Opt option, Format otherwise) {
  if (!g.Has(option)) return otherwise;
  const std::optional<Format> format = ParseFormat(g.Value(option));
  if (!format) throw UsageError{OptionName(option) + " is hex, base64 or raw"};
  return *format;
}

// A role of None leaves the row null, which later checks take as plaintexts. The Hs role has no
// option that names its form, so the row comes straight from the registry. Only a form chosen by
// --to has toKey set.
FormChoice Choose(const Given& g, Role role, bool reading) {
  FormChoice choice;
  if (role == Role::None) return choice;
  choice.row = role == Role::Hs ? FindForm("hs") : Named(g, role, reading);
  choice.toKey = role == Role::To;
  return choice;
}

}  // namespace

// Fills both choices for the later steps: ChooseKeys reads the rows and toKey, and ChooseInput
// reads the formats, so this has to run before them.
void ChooseForms(const Given& g, Settings& s) {
  const Command& c = *g.command;
  if (g.Has(Opt::Plain)) {
    if (g.Has(Opt::Method) || g.Has(Opt::KeyEnv) || g.Has(Opt::KeyFile) || g.Has(Opt::DefaultKey))
      throw UsageError{"--plain reads plaintexts: it takes no --method and no key"};
  } else {
    // Caught here rather than in Named, because with an Hs target the user may also give --plain,
    // and the message should say so.
    if (c.source == Role::Method && !g.Has(Opt::Method) && c.target == Role::Hs)
      throw UsageError{"--method is required (or --plain)"};
    s.source = Choose(g, c.source, true);
  }
  s.target = Choose(g, c.target, false);
  // --format sets both sides unless --to-format overrides the target: --format base64 alone gives
  // base64 twice, while adding --to-format hex reads base64 and writes hex.
  const Format format = FormatOf(g, Opt::Format, Format::Hex);
  s.source.format = format;
  s.target.format = FormatOf(g, Opt::ToFormat, format);
}

namespace {

struct KeyOptions {
  Opt env, file, builtIn;  // builtIn: Opt::Count when there is none
  const char* hint;        // how the built-in key is had instead of an empty one
};

// Records where a key is to come from; no key is fetched here. The option names are stored even
// when nothing is given, so that later messages can name them.
KeySource SourceOf(const Given& g, const KeyOptions& k) {
  KeySource source;
  const bool hasBuiltIn = k.builtIn != Opt::Count;
  // Each Has counts as 0 or 1, so a sum above 1 means two sources compete. Opt::Count is only a
  // marker for "no such option" and is never looked up.
  const int given = g.Has(k.env) + g.Has(k.file) + (hasBuiltIn && g.Has(k.builtIn));
  if (given > 1) {
    throw UsageError{OptionName(k.env) + ", " + OptionName(k.file) +
                     (hasBuiltIn ? " and " + OptionName(k.builtIn) : std::string()) +
                     " exclude each other: give one"};
  }
  if (g.Has(k.env)) source.env = g.Value(k.env);
  if (g.Has(k.file)) source.file = g.Value(k.file);
  source.builtIn = hasBuiltIn && g.Has(k.builtIn);
  source.envOption = OptionName(k.env);
  source.fileOption = OptionName(k.file);
  source.builtInHint = k.hint;
  return source;
}

// A form that needs a key has one; a form that takes none is given none.
void CheckKey(const FormChoice& choice, const KeySource& key) {
  // A null row means plaintexts, which have no key to check.
  if (choice.row == nullptr) return;
  const std::string prefix = choice.toKey ? "--to-" : "--";
  const std::string name = choice.row->method != 0 ? std::string("method ") + choice.row->name
                                                   : std::string(choice.row->name);
  if (choice.row->NeedsKey() && !key.Given()) {
    throw UsageError{name + " needs a key: " + prefix + "key-env NAME or " + prefix +
                     "key-file PATH (" + prefix + "default-key for the library's built-in key)"};
  }
  if (!choice.row->NeedsKey() && key.Given()) {
    throw UsageError{name + " takes no key: " + prefix + "key-env, " + prefix + "key-file and " +
                     prefix + "default-key are not used"};
  }
}

}  // namespace

void ChooseKeys(const Given& g, Settings& s) {
  const bool pair = g.command->source == Role::From;
  // A command that reads a --from form takes the first key from the --from-key options; the others
  // take it from the --key options.
  s.key = SourceOf(g, pair ? KeyOptions{Opt::FromKeyEnv, Opt::FromKeyFile, Opt::FromDefaultKey,
                                        "asked for by name with --default-key"}
                           : KeyOptions{Opt::KeyEnv, Opt::KeyFile, Opt::DefaultKey,
                                        "asked for by name with --default-key"});
  s.toKey = SourceOf(g, {Opt::ToKeyEnv, Opt::ToKeyFile, Opt::ToDefaultKey,
                         "asked for by name with --to-default-key"});
  s.hsKey = SourceOf(
      g, {Opt::HsKeyEnv, Opt::HsKeyFile, Opt::Count, "no --hs-key-env or --hs-key-file is given"});
  // The first key belongs to the source if it has a form, and otherwise to the target. Encoding
  // plaintexts therefore checks the target, and so does verify, whose target is the form of the
  // stored values.
  const FormChoice& keyed = s.source.row != nullptr && !s.source.toKey ? s.source : s.target;
  if (keyed.row == nullptr && s.key.Given())
    throw UsageError{"--plain reads plaintexts: it takes no --method and no key"};
  CheckKey(keyed, s.key);
  if (s.target.toKey) CheckKey(s.target, s.toKey);
  // Rows are compared by address, which relies on FindForm giving the same row each time it is
  // asked for a name.
  const FormRow* hs = FindForm("hs");
  if (s.hsKey.Given() && s.source.row != hs && s.target.row != hs)
    throw UsageError{"--hs-key-env and --hs-key-file go with the Hs form"};
}

}  // namespace qxencode
