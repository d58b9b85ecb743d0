// The analysis' notes, failures and stages in words, as meridot-ca shows them.
#pragma once
#include <string>

#include "ca/core/notes.h"
#include "ca/core/table.h"

namespace meridot::ca {

std::string noteText(const Note& note, const Table& table);
std::string failureText(const Failure& failure);
std::string stageText(Stage stage, long products);

}  // namespace meridot::ca
