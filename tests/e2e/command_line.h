/* Command-line splitting shared by the test programs built for Wine. */
#ifndef QUORVANTA_E2E_COMMAND_LINE_H
#define QUORVANTA_E2E_COMMAND_LINE_H

#include <wchar.h>

/* What follows the first argument of a command line, as typed; quotes keep blanks inside one. */
static const wchar_t* afterFirstArgument(const wchar_t* commandLine) {
  int quoted = 0;
  while (*commandLine == L' ' || *commandLine == L'\t') ++commandLine;
  while (*commandLine && (quoted || (*commandLine != L' ' && *commandLine != L'\t'))) {
    if (*commandLine == L'"') quoted = !quoted;
    ++commandLine;
  }
  while (*commandLine == L' ' || *commandLine == L'\t') ++commandLine;
  return commandLine;
}

#endif
