// Stepping over the characters, grapheme clusters and words of the editing
// area's text, as functions of its store: one character on or back (CR LF is one
// step), one cluster on or back by the rule of Graphemes.h, and the word rules of
// Ctrl+Left, Ctrl+Right and the double click, whose ends always fall on cluster
// stops. None of them changes the store or keeps anything between calls beyond
// what the store keeps itself (its read hint and its run of regional indicators).
//
// Every position given is snapped first (see TTextStore::Snap), so any offset up to
// the text's length may be passed.
#pragma once

#include "core/TextStore.h"

#include <cstddef>
#include <utility>

namespace core {

// One character on; CR LF is one step. The text's length at the end.
std::size_t NextPos(const TTextStore& store, std::size_t pos);
// One character back; 0 at the start.
std::size_t PrevPos(const TTextStore& store, std::size_t pos);

// Grapheme clusters (see Graphemes.h): the start of the cluster after the one at
// pos (the text's length at the end), the start of the cluster before pos (0 at
// the start), and the cluster [first, second) that holds the byte at pos (pos <
// Length(); at the end, the empty span there). Clusters are found within a window
// of some hundred bytes around pos: one longer than that is taken in pieces. Flags
// are the exception: regional indicators pair from the start of their run however
// long it is, the store keeping count of the run. CR LF is one cluster, and no
// cluster reaches across a line break.
std::size_t NextClusterStop(const TTextStore& store, std::size_t pos);
std::size_t PrevClusterStop(const TTextStore& store, std::size_t pos);
std::pair<std::size_t, std::size_t> ClusterAt(const TTextStore& store, std::size_t pos);
// True when pos is surely a cluster stop from the bytes beside it alone (ASCII
// after ASCII, or either end of the text); false when the cluster rule must tell.
bool PlainStop(const TTextStore& store, std::size_t pos);

// Word motion as Ctrl+Right / Ctrl+Left do it: to the start of the next word, to
// the start of this or the previous word; always at a cluster stop.
std::size_t NextWordStart(const TTextStore& store, std::size_t pos);
std::size_t PrevWordStart(const TTextStore& store, std::size_t pos);
// The word (or run of spaces, or punctuation) around pos, for a double click.
std::pair<std::size_t, std::size_t> WordAt(const TTextStore& store, std::size_t pos);

} // namespace core
