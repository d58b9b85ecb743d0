// LECTURE: a stand-alone viewer that shows the values of a table file at fixed
// screen positions, page by page. The names are the program's own.
#pragma once
#include <cstdint>
#include <string>

#include "lecture/table_reading.h"
#include "lecture/text_console.h"

namespace meridot::lecteur {

// Rows and columns 1 to 49 of the matrix are used; index 0 is not.
constexpr int taille = 50;
constexpr int dernier = taille - 1;
constexpr std::size_t longueurNom = 12;  // the file name keeps at most 12 characters

// The state of one run.
struct EtatLecture {
  int16_t a[taille][taille] = {};  // a[i][j]: row i, column j
  int16_t ligne = 0;               // row count read from the file
  int16_t colonne = 0;             // column count read from the file
  std::string fichier;             // the name typed
  TextModeInput fic;               // the table file, open until Esc
  uint16_t touche = 0;             // last key: scan code * 256 + character code
  int16_t pause = 0;               // screen line of the row being shown
};

// The two choice lines.
void ecran_pres_lecture(TextConsole& con);

// The whole dialogue on the given console; answers the result of closing the file
// (0 when that succeeds, and when no file was open). The end of the input comes
// out as the key device's exception.
int lecture(TextConsole& con, EtatLecture& etat);

// The program on the real terminal: the dialogue, with the terminal restored at
// the end; when the input ends the program stops with a message and answers 1.
int lecture();

}  // namespace meridot::lecteur
