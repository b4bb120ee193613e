#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QUrl>

// The e-mail notice to a client about the repair: a mailto: link with recipient,
// subject and body, handed to the desktop's mail program.
namespace DvcNotice {

// What the card shows: e-mail, client, device type, brand, model.
struct Fields {
    QString eml, clnt, tp, brnd, mdl;
};

// One line of the status history: its date and the status's name.
struct StatusLine {
    QDate dt;
    QString sts;
};

// The link's text: the fixed words with "%20" for blanks and "%0D%0A" for line ends;
// the fields' own characters that the mailto: form reserves come percent-encoded,
// so that an "&", "?", "#" or "%" typed into a field stays part of that field.
// Letters beyond ASCII stay as they are. Statuses come newest first.
QString text(const Fields &f, const QList<StatusLine> &statuses);

// A field's text as it may stand inside the link.
QString escapeField(const QString &field);

// The link to hand to the desktop: the text with the letters beyond ASCII in UTF-8.
QUrl url(const QString &text);

// "Windows", "macOS", or a neutral word elsewhere: how the failure message names the system.
QString systemName();

} // namespace DvcNotice
