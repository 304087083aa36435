// Command lines of the programs, on CLI11: --help prints the usage and exits 0; a bad command line prints
// one line naming the flag and exits 2.
#pragma once

#include <CLI/CLI.hpp>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace engine::cli {

constexpr int kBadCommandLine = 2;

// Parses argv into app's options; -1 when the program goes on, else the code to exit with.
inline int Parse(CLI::App& app, int argc, char** argv) {
  // CLI11 gives an option its value whatever follows; an option that follows is a missing value.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string arg = argv[i], next = argv[i + 1];
    if (arg == "--") break;
    const CLI::Option* option = arg.starts_with("-") ? app.get_option_no_throw(arg) : nullptr;
    if (!option || option->get_expected_max() == 0) continue;  // a flag
    if (next.starts_with("--") || (next.size() == 2 && next[0] == '-' && std::isalpha(next[1]))) {
      std::fprintf(stderr, "%s: %s needs a value, and %s is an option\nRun with --help for the options.\n",
                   app.get_name().c_str(), arg.c_str(), next.c_str());
      return kBadCommandLine;
    }
    ++i;
  }
  try {
    app.parse(argc, argv);
    return -1;
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::fprintf(stderr, "%s: %s\nRun with --help for the options.\n", app.get_name().c_str(), e.what());
    return kBadCommandLine;
  }
}

// A number that is finite and within [min, max] (CLI::Range lets nan through).
inline CLI::Validator FiniteIn(double min, double max) {
  return CLI::Validator(
      [min, max](std::string& text) -> std::string {
        double value = 0;
        if (!CLI::detail::lexical_cast(text, value)) return "'" + text + "' is not a number";
        if (!std::isfinite(value) || value < min || value > max)
          return "'" + text + "' is not a number from " + CLI::detail::to_string(min) + " to " +
                 CLI::detail::to_string(max);
        return {};
      },
      "NUMBER in [" + CLI::detail::to_string(min) + ", " + CLI::detail::to_string(max) + "]");
}

}  // namespace engine::cli
