#pragma once

#include "CobaltineKit/Orchestrator/BoardAction.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace cobaltine {

// Reads short board commands typed into an orchestrator card ("start 3 claudes", "pauza toti", "close team
// alpha") without any agent: a fixed English and Romanian vocabulary plus the board's own names. It gives
// up rather than guess. Stateless; its word tables are built once and shared, so it is safe on any thread
// (the main thread and the board assistant's background task both call it).
namespace LocalCommandParser {

enum class Verb { spawn, pause, resume, stop, open, focus, handoff, deploy, link, unlink };

// The one action a command asks for; empty when the text was not understood. `names` are the board's
// console names (in board order) followed by its team names; names in the result are spelled as given there.
QList<BoardAction> parse(const QString& text, const QStringList& names);

// Whether plain orchestrator text reads as a board command: a verb first, then something of the board's
// vocabulary or one of its names.
bool looksLikeCommand(const QString& text, const QStringList& names);

// The words of a text: folded (case and accents), split at white space, hyphens and commas (a hyphen-minus
// right before a digit at a word's start is its sign and stays), with full stops, exclamation and question
// marks stripped from their ends.
QStringList tokenize(const QString& text);

}  // namespace LocalCommandParser
}  // namespace cobaltine
