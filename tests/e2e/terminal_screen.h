// The screen a person sees: the program run in a pseudo-terminal (tmux), 25 rows high.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct terminal_screen {
  int status = -1;                    // the program's exit status
  std::vector<std::string> rows;      // the text of each row, trailing blanks removed
  std::vector<std::string> coloured;  // the same with the terminal's colour sequences
  std::string title;                  // the pane's title once the program has ended
  std::vector<std::string> titles;    // every title the pane was sent, in order, the shell's too
  // With `echo_after`: the row the shell's `echo` drew after the program, alone and with its
  // colour sequences, so that colours the program left set show on it.
  std::string echoed;
};

// The title the shell gives the pane before the program starts.
extern const char* const shell_title;
// What the shell echoes after the program, with `echo_after`.
extern const char* const shell_echo;

bool tmux_available();

// Runs `command` (the program and its arguments, as argv) in `directory` inside a fresh tmux
// pane `columns` wide and captures the pane once the program has ended. With `interrupt_when`,
// Ctrl-C is typed into the pane as soon as it returns true (asked every millisecond). With
// `echo_after`, the shell echoes `shell_echo` once the program has ended.
terminal_screen run_in_terminal(const std::vector<std::string>& command,
                                const std::string& directory, int columns = 80,
                                const std::function<bool()>& interrupt_when = nullptr,
                                bool echo_after = false);
