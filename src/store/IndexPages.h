#pragma once

#include "platform/db/Engine.h"

#include <QFile>
#include <QString>
#include <functional>
#include <vector>

namespace StoreBackup {

// A store file's pages, mapped for reading by any number of threads at once.
class PageFile {
public:
    // Empty when the file is mapped; what keeps it from being read otherwise.
    QString open(const QString &path);
    qint64 pageSize() const { return m_pageSize; }
    qint64 pageCount() const { return m_pageCount; }
    qint64 usable() const { return m_usable; } // the bytes of a page the tree may use
    const uchar *page(quint32 n) const { return m_data + (qint64(n) - 1) * m_pageSize; }

private:
    QFile m_file;
    const uchar *m_data = nullptr;
    qint64 m_pageSize = 0, m_pageCount = 0, m_usable = 0;
};

// One entry of an index: its key terms and then the row id, as they are stored.
using IndexEntry = std::function<bool(const std::vector<fb::Cell> &)>;

// Reads the entries of the index tree rooted at page `root` straight from the pages,
// in the tree's order, each with `values` values, and hands them to `entry` until it
// returns false. Values of the terms marked in `real` that are stored as whole numbers
// are given as the real numbers the engine reads them as. Every page the tree takes
// (its own and its entries' overflow pages) goes into `pages` when given. Returns what
// is wrong with the tree's pages, empty when they read.
QString readIndex(const PageFile &file, quint32 root, int values, const std::vector<bool> &real,
                  const IndexEntry &entry, std::vector<quint32> *pages = nullptr);

// Reads the rows of the table tree rooted at page `root` the same way: each row's
// values as stored (fewer than the table's columns when columns were added after it
// was written; the row id's own column holds null), then its row id.
QString readTable(const PageFile &file, quint32 root, const std::vector<bool> &real, const IndexEntry &row,
                  std::vector<quint32> *pages = nullptr);

} // namespace StoreBackup
