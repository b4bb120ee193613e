#pragma once

#include <QString>
#include <functional>

// post_order: a new order saved with its first status as the card's OK saves it, 1,000
// times; post_line: a works line and a material line added to an order, 500 times each.
// Our side runs through the data module on the store `path`; the engine's side runs the
// very statements our side ran (recorded once, with their values) in the same
// transactions, on the bare engine. The orders and lines made are removed afterwards.
void postBench(const QString &path, const std::function<bool(const char *)> &wanted);
