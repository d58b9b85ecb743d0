#include "lecture/lecture.h"

#include <algorithm>

namespace meridot::lecteur {

namespace {

// Texts in code page 437 (0x82 é, 0x85 à, 0x88 ê, 0x8A è).
constexpr const char* invite = "Nom du fichier \x85 ouvrir : ";
constexpr const char* resume = "Le fichier -%s- poss\x8a" "de %d lignes et %d colonnes";
constexpr const char* refus = "Le fichier -%s- ne peut pas \x88tre ouvert en lecture.";
constexpr const char* choixAfficher = "Afficher le contenu du fichier \x85 l'\x82" "cran........[F1]";
constexpr const char* choixRetour = "Retour au menu principal.......................[ESC]";
constexpr const char* suite = "Appuyez sur une touche pour continuer";

// Lines 1 to 22 hold rows; line 24 holds the message of the pause.
constexpr int derniereLigneDeTable = 22;

// The first word typed: blanks and empty lines are passed over, the word ends at
// a blank or the end of its line and keeps at most 12 characters.
std::string lireNom(TextConsole& con) {
  for (;;) {
    std::string line = con.readLine();
    std::size_t debut = line.find_first_not_of(' ');
    if (debut == std::string::npos) continue;
    std::size_t fin = line.find(' ', debut);
    std::size_t n = (fin == std::string::npos ? line.size() : fin) - debut;
    return line.substr(debut, std::min(n, longueurNom));
  }
}

// Shows the table, reading its values forward from where the file stands. Rows
// and columns beyond 49 are not shown; their values are read and dropped so that
// the file ends up where it would be after a table that fits. A page ends after
// the row on line 22 when another row follows; a page that shows nothing (no
// column) goes on without a pause. The row and column indexes are plain ints: a
// count of 32767 must not make a 16-bit index wrap and the loop run forever.
void afficher(TextConsole& con, EtatLecture& e) {
  con.clear();
  e.pause = 1;
  bool pageMontree = false;
  int16_t jete = 0;  // a value that has no place in the matrix
  const int lignesMontrees = std::min<int>(e.ligne, dernier);
  for (int i = 1; i <= e.ligne; ++i) {
    if (i > dernier) {
      // Only reading is left: stop as soon as nothing more can be read.
      if (!moreToRead(e.fic)) break;
      for (int j = 1; j <= e.colonne && moreToRead(e.fic); ++j) readValue(e.fic, jete);
      skipBlanks(e.fic);
      continue;
    }
    for (int j = 1; j <= e.colonne; ++j) {
      if (j > dernier) {
        if (!moreToRead(e.fic)) break;
        readValue(e.fic, jete);
        continue;
      }
      readValue(e.fic, e.a[i][j]);
      con.gotoxy(5 * j, e.pause);
      con.print("%d,", e.a[i][j]);
      pageMontree = true;
    }
    skipBlanks(e.fic);
    ++e.pause;
    if (e.pause > derniereLigneDeTable && i < lignesMontrees) {
      if (pageMontree) {
        con.gotoxy(10, 24);
        con.print("%s", suite);
        con.waitKey();
        con.clear();
      }
      e.pause = 1;
      pageMontree = false;
    }
  }
  con.waitKey();
  con.clear();
}

}  // namespace

void ecran_pres_lecture(TextConsole& con) {
  con.gotoxy(10, 18);
  con.print("%s", choixAfficher);
  con.gotoxy(10, 20);
  con.print("%s", choixRetour);
}

int lecture(TextConsole& con, EtatLecture& e) {
  con.clear();
  con.gotoxy(10, 10);
  con.print("%s", invite);
  con.gotoxy(36, 10);
  e.fichier = lireNom(con);

  // Opened for reading only: a mistyped name creates nothing. A name that does not
  // exist reads as an empty file; one the system refuses is said so, then the same.
  if (e.fic.open(e.fichier) == TextModeInput::Opened::Refused) {
    con.gotoxy(10, 13);
    con.print(refus, e.fichier.c_str());
  }

  readHeader(e.fic, e.ligne, e.colonne);
  con.gotoxy(10, 15);
  con.print(resume, e.fichier.c_str(), e.ligne, e.colonne);

  for (;;) {
    ecran_pres_lecture(con);
    do {
      e.touche = con.readKey();
    } while (e.touche != codeEscape && e.touche != codeF1);
    if (e.touche == codeEscape) return e.fic.close();
    afficher(con, e);
  }
}

}  // namespace meridot::lecteur
