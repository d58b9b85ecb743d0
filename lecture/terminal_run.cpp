// LECTURE on the real terminal.
#include <signal.h>

#include "common/runtime.h"
#include "lecture/lecture.h"

namespace meridot::lecteur {

namespace {

class TerminalDevice : public KeyDevice {
 public:
  explicit TerminalDevice(TerminalScreen& term) : term_(term) {}
  void show(const ScreenGrid& grid, int x, int y) override { term_.show(grid, y, x); }
  Key readKey() override { return term_.waitKey(); }

 private:
  TerminalScreen& term_;
};

}  // namespace

int lecture() {
  signal(SIGPIPE, SIG_IGN);  // a closed output must not kill the program before it restores
  TerminalScreen term;
  TerminalDevice device(term);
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
