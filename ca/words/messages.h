// The analysis's notes, failures and stages in English words, with the
// names of the table's points: for meridot-ca and the Python and R modules.
#pragma once
#include <string>

#include "ca/core/notes.h"
#include "ca/core/table.h"

namespace meridot::ca {

std::string noteText(const Note& note, const Table& table);
std::string failureText(const Failure& failure, const Table& table);
std::string stageText(Stage stage, long products);

}  // namespace meridot::ca
