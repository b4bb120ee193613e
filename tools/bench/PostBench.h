#pragma once

#include <functional>

class BareSide;

// post_order: a new order saved with its first status as the card's OK saves it, 1,000
// times; post_line: a works line and a material line added to an order, 500 times each.
// Our side runs through a data module of its own on the store of `bare`; the bare
// engine's side runs the very statements our side ran (recorded once, with their values)
// in the same transactions. The orders and lines made are removed afterwards.
void postBench(BareSide &bare, const std::function<bool(const char *)> &wanted);
