// The questions of the suite's programs as they stand on the bottom line of the
// screen (each followed by "? " but where the program asks without one), in
// code page 437 as the programs write them; NAMEOnScreen is the same text in
// UTF-8, as a terminal emulator shows it.
#pragma once
#include <string>

namespace meridot::test::prompts {

// SAISIE
inline const std::string tableNamePrompt = "................. et ext. MAT pour tableau de contingence ? ";
inline const std::string rowCountPrompt = "nombre de lignes ? ";
inline const std::string columnCountPrompt = "nombre de colonnes ? ";
inline const std::string otherNamePrompt = "Autre nom de fichier ? ";

// SKIMBLE3
inline const std::string viewedFilePrompt = " Quel fichier voulez vous lire:? ";
inline const std::string printContentsPrompt = "Voulez vous imprimer le contenu du fichier:O/N? ";
// The literal is cut after \x82 because a hexadecimal escape takes in every hexadecimal digit that
// follows: joined to "cran", it would read as \x82c, too large for a char. The compiler joins the
// two pieces, so the text is the same.
inline const std::string showContentsPrompt = "Voulez vous lire le contenu du fichier \x85 l'\x82" "cran:O/N? ";
inline const std::string showContentsPromptOnScreen = "Voulez vous lire le contenu du fichier à l'écran:O/N? ";
inline const std::string readOnPrompt = "Voulez vous lire la suite du tableau:O/N? ";

// BRISKEL1 and OGMEN2
inline const std::string listTablePrompt = "Voulez vous lire le tableau:O/N? ";

// BRISKEL1
inline const std::string correctedTablePrompt = "   Nom du fichier \x85 modifier:? ";
// The three leading blanks belong to the text; a comparison of the whole question fails without
// them.
inline const std::string correctedTablePromptOnScreen = "   Nom du fichier à modifier:? ";
inline const std::string lineToSeePrompt = "Quelle ligne voulez vous voir?:? ";
// No cut is needed here: l and m are not hexadecimal digits, so each \x82 ends by itself.
inline const std::string elementPrompt = "Quel \x82l\x82ment voulez vous modifier :? ";
inline const std::string elementPromptOnScreen = "Quel élément voulez vous modifier :? ";
// This one ends at the colon, with neither "? " nor a blank, so a match at the cursor must not
// expect one.
inline const std::string newValuePrompt = "est \x85 modifier en..:";
inline const std::string newValuePromptOnScreen = "est à modifier en..:";
inline const std::string newTablePrompt = "Voulez vous voir le nouveau tableau:O/N? ";
// The blank stands before the question mark here, unlike in newTablePrompt; the texts are compared
// character by character, so such differences must stay.
inline const std::string correctAnotherPrompt = "Voulez vous corriger un autre \x82l\x82ment:O/N ? ";
inline const std::string correctAnotherPromptOnScreen = "Voulez vous corriger un autre élément:O/N ? ";

// OGMEN2
inline const std::string extendedTablePrompt = "Nom du fichier \x85 transformer:? ";
inline const std::string extendedTablePromptOnScreen = "Nom du fichier à transformer:? ";
inline const std::string addRowsPrompt = "Des lignes ?:O/N? ";
inline const std::string addColumnsPrompt = "Des colonnes ?:O/N? ";
inline const std::string rowsToAddPrompt = "Combien de lignes voulez vous ajouter:? ";
inline const std::string columnsToAddPrompt = "Combien de colonnes voulez vous ajouter:? ";
inline const std::string finishedPrompt = "Avez vous FINI:O/N ? ";

// LECTURE
inline const std::string lectureFilePrompt = "Nom du fichier \x85 ouvrir : ";
inline const std::string lectureFilePromptOnScreen = "Nom du fichier à ouvrir : ";

// VOLTRIX2
inline const std::string analysedFilePrompt = "Quel fichier d\x82sirez vous traiter ( 8 caract\x8Ares max, sans extension )? ";
inline const std::string analysedFilePromptOnScreen = "Quel fichier désirez vous traiter ( 8 caractères max, sans extension )? ";
// Cut twice, since the e of "es" is a hexadecimal digit; \x88 before "tre" needs no cut.
inline const std::string printDataPrompt = "Les donn\x82" "es doivent-elles \x88tre imprim\x82" "es (O/N) ? ";
inline const std::string printDataPromptOnScreen = "Les données doivent-elles être imprimées (O/N) ? ";
inline const std::string nameIdentifiersPrompt = "Voulez-vous nommer les identificateurs (O/N) ? ";

}  // namespace meridot::test::prompts
