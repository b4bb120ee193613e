#include "platform/ui/ImgLst.h"

namespace fb {

namespace {

// Picture file of each position, in position order; positions no window uses
// get a neutral dot so that a wrong index is visible but harmless.
constexpr const char *kFiles[ImgLst::Count] = {
    "books",        "add",           "edit",      "delete",     "neutral",   "card",       "list",
    "sts-received", "sts-agreement", "sts-parts", "sts-repair", "sts-ready", "sts-issued", "sts-norepair",
    "print",        "misc",          "works",     "materials",  "neutral",   "warehouse",  "writeoff",
    "receipt",      "about",         "neutral",   "template",   "backup",    "refresh",    "user-change",
};

QIcon resourceIcon(const char *name)
{
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

} // namespace

ImgLst::ImgLst()
{
    m_icons.reserve(Count);
    for (const char *name : kFiles)
        m_icons.push_back(resourceIcon(name));
}

QIcon ImgLst::icon(int pos) const
{
    if (pos < 0 || pos >= count())
        return {};
    return m_icons[size_t(pos)];
}

int ImgLst::statusIcon(int stsId)
{
    return stsId >= 1 && stsId <= 7 ? StsReceived + stsId - 1 : -1;
}

int ImgLst::moveTypeIcon(int mvTp)
{
    switch (mvTp) {
    case 0:
        return WriteOff;
    case 1:
        return Receipt;
    default:
        return -1;
    }
}

QIcon ImgLst::appIcon()
{
    return resourceIcon("app");
}

QIcon ImgLst::loginPicture()
{
    return resourceIcon("login");
}

QIcon ImgLst::waitPicture()
{
    return resourceIcon("wait");
}

} // namespace fb
