/*
 * Connects the web engine's navigation and certificate events to the script gate. A navigation
 * arrives in acceptNavigationRequest, which calls the stored handler synchronously; the handler
 * answers by calling Stop or not, and two flags carry that answer back. Scripts go the other way,
 * into the page, through EvaluateScript. Certificate errors take a separate path that ends in an
 * accept or a reject.
 */
#include "GateWebPage.h"

#include "demo/CertificateTrust.h"
#include "wrenpost2/ServiceHosts.h"

#include <QSslCertificate>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlSchemeHandler>

namespace quillbench::app {
namespace {

class TRefusingSchemeHandler : public QWebEngineUrlSchemeHandler
{
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

} // namespace

void InstallGateSchemeHandler(QWebEngineProfile* profile, const QByteArray& scheme)
{
    // A handler already installed for the scheme is kept. A new one has the profile as its parent
    // and is deleted with it.
    if (!profile->urlSchemeHandler(scheme))
        profile->installUrlSchemeHandler(scheme, new TRefusingSchemeHandler(profile));
}

TGateWebPage::TGateWebPage(QObject* parent, TLog log) : QWebEnginePage(parent), FLog(std::move(log))
{
    connect(this, &QWebEnginePage::certificateError, this,
            [this](const QWebEngineCertificateError& error) { CertificateError(error); });
}

void TGateWebPage::SetShouldStartLoadHandler(TNavigationHandler handler)
{
    FShouldStartLoad = std::move(handler);
}

void TGateWebPage::Stop()
{
    // Inside the handler, stopping means refusing the navigation being decided.
    if (FDeciding)
        FStopRequested = true;
    else
        triggerAction(QWebEnginePage::Stop);
}

void TGateWebPage::EvaluateScript(const QString& script)
{
    runJavaScript(script);
}

bool TGateWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool)
{
    if (!FShouldStartLoad)
        return true;
    FDeciding = true;
    // Cleared before each decision, so that a stop from an earlier navigation can't refuse this
    // one.
    FStopRequested = false;
    try {
        FShouldStartLoad(QString::fromUtf8(url.toEncoded()));
    } catch (...) {
        // A failing handler leaves the navigation to go ahead, as without a handler.
    }
    FDeciding = false;
    return !FStopRequested;
}

void TGateWebPage::CertificateError(const QWebEngineCertificateError& error)
{
    // The signal hands over a const reference, but deciding changes the object; the copy shares
    // the same underlying error, so the decision made on it counts.
    QWebEngineCertificateError decision = error;
    std::vector<QByteArray> chain;
    for (const QSslCertificate& certificate : error.certificateChain())
        chain.push_back(certificate.toDer());
    // All three must hold: an expired certificate, for example, has another type and is rejected
    // whatever its authority.
    const bool trusted =
        error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid && error.isOverridable() &&
        ChainEndsAtAuthorityOf(chain, QString::fromStdString(wrenpost::ExtraCaFile()), error.url().host());
    if (trusted) {
        decision.acceptCertificate();
        return;
    }
    decision.rejectCertificate();
    if (FLog)
        FLog(QStringLiteral("TBrowserForm.CertificateError: ") + error.url().host() + QStringLiteral(": ") +
             error.description());
}

} // namespace quillbench::app
