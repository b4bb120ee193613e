#pragma once

#include <QString>
#include <QStringList>
#include <span>

namespace fb {
class RecordSet;
} // namespace fb
class TDM;

// What the book windows need to know of one reference book, said once for every
// place that opens it. The tree book reads table, parent, name and folder fields;
// the flat book gives back the result field when it picks.
struct BookDesc {
    QString table;                     // the store's table
    QString idField;                   // its key
    QString parentField;               // the folder a row lies in (tree books)
    QString nameField;                 // the name a folder shows in the tree (tree books)
    QString folderField;               // 1 on a folder's row, 0 on an item's (tree books)
    QStringList fields;                // the grid's columns, in order
    QStringList captions;              // their titles
    QString title;                     // the window's caption
    QString resultField;               // what a pick gives back (flat books)
    fb::RecordSet TDM::*set = nullptr; // the data module's set of the book
    // The item of the books menu of the main window; empty for a book opened only elsewhere.
    // A separator parts items of different groups.
    QString menuItem;
    QString menuText;
    int menuGroup = 0;

    bool isTree() const { return !folderField.isEmpty(); }
};

// The books the program opens. A book shown in two ways (its columns differ) has an
// entry for each.
enum class Book {
    Self,        // the shop's own details
    Clnt,        // clients, as the books menu shows them
    Brnd,        // brands
    DvcTp,       // device types
    Dmg,         // typical faults
    TMC,         // materials
    Wrk,         // works
    ClntForCard, // clients, as the card takes a client's details from them
};

// The group of the books menu that holds the users' item, which is no book.
constexpr int UsersMenuGroup = 1;

// How a flat book opens: to edit it, or to pick a row and give back its result field.
enum class BookMode { Edit, Pick };

const BookDesc &bookDesc(Book book);
// Every entry, in the order of Book, which is the order of the books menu.
std::span<const BookDesc> bookDescs();
// The data module's set of `book`.
fb::RecordSet &bookSet(TDM &dm, const BookDesc &book);
