// A program running in a real terminal for end-to-end tests: a detached tmux session (80x25
// unless asked otherwise) on
// a tmux server of its own (a socket named for this session only), killed with the session.
// Keys are sent with send-keys and the screen is read with capture-pane; the pane stays after the
// program ends, with the screen as the program left it, and its exit code is noted.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/test_support.h"

namespace testing_support {

// One character cell of the captured pane.
struct TerminalCell {
  std::string glyph;      // the character, UTF-8
  std::uint8_t attr = 7;  // as a PC text attribute (bright colours as 8-15; default = 07h)
};

class TmuxSession {
 public:
  // Starts `argv` in host directory `cwd` with exactly the environment `env` (nothing else is
  // inherited), in a terminal of `columns` x `rows`.
  TmuxSession(const std::vector<std::string>& argv, const std::string& cwd,
              const std::map<std::string, std::string>& env, int columns = 80, int rows = 25);
  ~TmuxSession();
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // False when tmux is missing or the session could not be started.
  bool started() const { return started_; }

  // Types `text` as it is (no key names).
  void Type(std::string_view text);
  // Presses a key by its tmux name: "Enter", "Escape", "Left", "BSpace".
  void Press(std::string_view key);
  // From now on every byte the program writes to the terminal is also appended to host file
  // `file`, as it is.
  void CopyOutputTo(const std::string& file);

  // The rows of the pane as UTF-8 text, each padded with blanks to the pane's width.
  std::vector<std::string> Rows();
  // The pane as cells with their colours.
  std::vector<std::vector<TerminalCell>> Cells();
  // Row `row` (1-based) of the last Rows() or WaitFor capture.
  const std::string& Row(int row) const { return last_rows_.at(static_cast<std::size_t>(row - 1)); }

  // Captures the pane until `done` holds for its rows, for at most `timeout_ms`. True when it
  // held; the last capture stays readable through Row().
  bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               int timeout_ms = 10000);
  // WaitFor row `row` (1-based) holding `text` from column `column` (1-based, in characters).
  bool WaitForTextAt(int row, int column, std::string_view text, int timeout_ms = 10000);
  // WaitFor `text` anywhere on row `row`.
  bool WaitForTextOnRow(int row, std::string_view text, int timeout_ms = 10000);
  // The program's exit code once it has ended, waiting at most `timeout_ms`; nothing when it is
  // still running then.
  std::optional<int> WaitForExit(int timeout_ms = 10000);
  // The cursor as tmux sees it: column and row, 1-based.
  std::pair<int, int> Cursor();
  // Whether the terminal shows its cursor.
  bool CursorShown();

 private:
  std::string Tmux(std::vector<std::string> args);

  ScopedTempDir dir_;  // the server's configuration
  std::string tmux_;
  std::string socket_;
  std::string socket_path_;  // the server's socket file, once it runs
  bool started_ = false;
  std::vector<std::string> last_rows_;
  int columns_;
  int rows_;
};

// The characters of `line` (UTF-8) from character `column` (1-based), `length` of them.
std::string Utf8Columns(const std::string& line, int column, int length);

}  // namespace testing_support
