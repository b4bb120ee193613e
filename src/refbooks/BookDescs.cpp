/*
 * Builds one constant table of book descriptions and hands out references into it, so that callers
 * share the same entries. An entry comes from a flat or a tree builder and, when it has a menu
 * item, passes through a step that adds the menu fields. The number of the enumerator is the index
 * into the table, both when it is filled and when it is read. An entry names its record set by a
 * member pointer, which needs a data module before it gives an actual set.
 */
#include "refbooks/BookDescs.h"

#include "store/frm_DM.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

// One slot for each enumerator of Book. A new enumerator needs a larger size wherever 8 is written
// and an assignment below; a slot left unassigned would hold empty names and a null set.
std::array<BookDesc, 8> makeTable()
{
    const QStringList clientFields = {u"Nm"_s, u"Tel"_s, u"Eml"_s, u"Adr"_s, u"INN"_s, u"OGRN"_s};
    const QStringList clientTitles = {u"Наим./ФИО"_s, u"Тел."_s, u"EMail"_s, u"Адрес"_s, u"ИНН"_s, u"ОГРН"_s};
    std::array<BookDesc, 8> t;
    // The folder field stays empty here, and that alone makes isTree() false.
    const auto flat = [](const QString &table, const QString &id, const QStringList &fields,
                         const QStringList &captions, const QString &title, fb::RecordSet TDM::*set) {
        BookDesc d;
        d.table = table;
        d.idField = id;
        d.fields = fields;
        d.captions = captions;
        d.title = title;
        d.resultField = id;
        d.set = set;
        return d;
    };
    // Key and name fields are derived from the table's name: "Wrk" gives WrkID and WrkNm, so a
    // tree table must follow this naming.
    const auto tree = [](const QString &table, const QStringList &fields, const QStringList &captions,
                         const QString &title, fb::RecordSet TDM::*set) {
        BookDesc d;
        d.table = table;
        d.idField = table + u"ID"_s;
        d.parentField = u"UpID"_s;
        d.nameField = table + u"Nm"_s;
        d.folderField = u"IsFld"_s;
        d.fields = fields;
        d.captions = captions;
        d.title = title;
        d.set = set;
        return d;
    };
    const auto menu = [](BookDesc d, const QString &item, const QString &text, int group) {
        d.menuItem = item;
        d.menuText = text;
        d.menuGroup = group;
        return d;
    };
    t[size_t(Book::Self)] =
        menu(flat(u"Clnt"_s, u"ClntID"_s, clientFields, clientTitles, u"Справочник: <Свои реквизиты>"_s, &TDM::tbSelf),
             u"miSelf"_s, u"Свои реквизиты..."_s, 0);
    t[size_t(Book::Clnt)] =
        menu(flat(u"Clnt"_s, u"ClntID"_s, clientFields, clientTitles, u"Справочник: <Клиенты>"_s, &TDM::tbClnt),
             u"miClnt"_s, u"Клиенты ..."_s, 2);
    t[size_t(Book::Brnd)] =
        menu(flat(u"Brnd"_s, u"BrndID"_s, {u"BrndNm"_s}, {u"Бренд"_s}, u"Справочник: <Изготовитель>"_s, &TDM::tbBrnd),
             u"miBrnd"_s, u"Изготовитель ..."_s, 3);
    t[size_t(Book::DvcTp)] = menu(
        flat(u"DvcTp"_s, u"DvcTpID"_s, {u"DvcTpNm"_s}, {u"Тип"_s}, u"Справочник: <Тип устройства>"_s, &TDM::tbDvcTp),
        u"miDevTp"_s, u"Тип устройств ..."_s, 3);
    t[size_t(Book::Dmg)] = menu(
        flat(u"Dmg"_s, u"DmgID"_s, {u"DmgNm"_s}, {u"Неисправность"_s}, u"Справочник: <Неисправности>"_s, &TDM::tbDmg),
        u"miDmg"_s, u"Типовые неисправности ..."_s, 4);
    t[size_t(Book::TMC)] = menu(tree(u"TMC"_s, {u"TMCArt"_s, u"TMCNm"_s}, {u"Артикул"_s, u"Наименование"_s},
                                     u"Справочник: <Материалы>"_s, &TDM::tbTMC),
                                u"miTMC"_s, u"Материалы ..."_s, 5);
    t[size_t(Book::Wrk)] = menu(tree(u"Wrk"_s, {u"WrkNm"_s, u"WrkPrc"_s}, {u"Наименование"_s, u"Цена"_s},
                                     u"Справочник: <Работы>"_s, &TDM::tbWrk),
                                u"miWrk"_s, u"Работы ..."_s, 5);
    // Uses the same set as Clnt, with another column order. It skips the menu step, so its
    // menuItem stays empty.
    t[size_t(Book::ClntForCard)] =
        flat(u"Clnt"_s, u"ClntID"_s, {u"Nm"_s, u"Adr"_s, u"Eml"_s, u"Tel"_s, u"INN"_s, u"OGRN"_s},
             {u"Наименование"_s, u"Адрес"_s, u"E-Mail"_s, u"Тел."_s, u"ИНН"_s, u"ОГРН"_s}, u"Клиенты"_s, &TDM::tbClnt);
    return t;
}

const std::array<BookDesc, 8> &table()
{
    // Built on the first call and kept until the program ends, so references and spans into it
    // stay valid.
    static const std::array<BookDesc, 8> t = makeTable();
    return t;
}

} // namespace

const BookDesc &bookDesc(Book book)
{
    return table()[size_t(book)];
}

std::span<const BookDesc> bookDescs()
{
    return table();
}

fb::RecordSet &bookSet(TDM &dm, const BookDesc &book)
{
    // The set pointer must not be null, so a default-made BookDesc cannot be passed.
    return dm.*book.set;
}
