#pragma once

// The places the engine's log lines are written under, named by their role. The texts are the
// ones users and their tools search the logs for: they do not change with the code's shape.

#include <QString>

namespace tremlark::log_place {

// Records
inline const QString ListRead = QStringLiteral("TMainForm.PopFromMMF");               // the receiver's list read
inline const QString BadRecord = QStringLiteral("TOptionsForm.MakeList.Timer1Timer"); // no record type
inline const QString Resume = QStringLiteral("TTremlarkEngine.Resume");               // what the last run left
inline const QString FromReceiver = QStringLiteral("From Seismoor");                  // the receiver's messages
inline const QString PeerMessage = QStringLiteral("TMainForm.PeerMessage");           // a message that failed
inline const QString LocalWork = QStringLiteral("TTremlarkEngine.LocalWork"); // the program's own work, per network

// Composition and X
inline const QString Compose = QStringLiteral("TOptionsForm.PostTweet");              // composing, and X's lines
inline const QString XPosted = QStringLiteral("TOptionsForm.PostTweetResult");        // X's post and its times
inline const QString XAnswer = QStringLiteral("TwitterResult");                       // the service's answer text
inline const QString XFit = QStringLiteral("TOptionsForm.PostTweet.FitToTweetLimit"); // the cut that failed
inline const QString Sample = QStringLiteral("TOptionsForm.Button13Click");           // the sample buttons

// X's client
inline const QString ClientMade = QStringLiteral("TZozIdazoQuueCtrl.Create");
inline const QString ClientFailed = QStringLiteral("TOptionsForm.FormCreate");
inline const QString ClientClosing = QStringLiteral("TOptionsForm.FormDestroy");

// Settings
inline const QString ReadSettings = QStringLiteral("TOptionsForm.ReadIni");
inline const QString WriteSettings = QStringLiteral("TOptionsForm.WriteIni");
inline const QString Destinations = QStringLiteral("TTremlarkEngine.MakeDestinations");

} // namespace tremlark::log_place
