#pragma once

#include <QString>
#include <functional>

class BareSide;
namespace fb {
class Connection;
}

// search_phone, search_serial, search_name, search_name_rare, device_history: the search
// over every order and a card's history on the program's connection `db`, against the
// bare engine `bare` stepping the same statements with the same parameters.
void searchBench(fb::Connection &db, BareSide &bare, const std::function<bool(const char *)> &wanted);
