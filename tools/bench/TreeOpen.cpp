#include "TreeOpen.h"

#include "platform/db/Statement.h"
#include "store/frm_DM.h"

#include <QString>
#include <vector>

namespace {

struct FolderRow {
    qint64 id;
    qint64 up;
    QString name;
};

} // namespace

// ---------------------------------------------------------------------------
// measureTreeOpen: the one place that says what opening the materials book is.
// Until the window exists it does by hand what the window will: read every
// folder for the tree, then show the first folder's rows through the data
// module's own tbTMC, filtered to that folder.
// ---------------------------------------------------------------------------
int64_t measureTreeOpen(TDM &dm, int64_t folderId)
{
    std::vector<FolderRow> folders;
    {
        fb::Statement st(dm.DB, QString::fromLatin1(TreeFoldersSql));
        while (st.step())
            folders.push_back({st.int64(0), st.int64(1), st.text(2)});
    }

    fb::RecordSet &set = dm.tbTMC;
    set.close();
    const int up = set.fieldIndex(QStringLiteral("UpID"));
    set.onFilterRecord = [up, folderId](const fb::RowView &row) { return row.value(up).toLongLong() == folderId; };
    set.setFiltered(true);
    set.open();
    return int64_t(folders.size()) + set.recordCount();
}
