// LECTURE on the real terminal.
#include <signal.h>

#include "common/terminal.h"
#include "lecture/lecture.h"

namespace meridot::lecteur {

namespace {

class TerminalDevice : public KeyDevice {
 public:
  void show(const ScreenGrid& grid, int x, int y) override {
    Terminal::instance().present(grid, y, x);
  }
  Key readKey() override {
    // Waiting, the terminal answers a key or reports the end of the input.
    for (;;) {
      if (std::optional<Key> k = Terminal::instance().readKey(true)) return *k;
    }
  }
};

}  // namespace

int lecture() {
  signal(SIGPIPE, SIG_IGN);  // a closed output must not kill the program before it restores
  Terminal& term = Terminal::instance();
  term.start(nullptr, std::string());
  TerminalDevice device;
  TextConsole con(device);
  EtatLecture etat;
  int status = 0;
  try {
    status = lecture(con, etat);
  } catch (const EndOfInput&) {
    etat.fic.close();
    con.newLine();
    con.print("Fin des donn\x82" "es au clavier : le programme s'arr\x88te.");
    con.newLine();
    status = 1;
  }
  con.show();
  term.stop();
  return status;
}

}  // namespace meridot::lecteur
