#pragma once

#include "demo/GateBrowser.h"

#include <QWebEnginePage>

#include <functional>

class QWebEngineCertificateError;
class QWebEngineProfile;

namespace quillbench::app {

// The gate's calls never load anything; a navigation to the scheme must still have a handler, or
// the engine blocks it before the page is asked.
void InstallGateSchemeHandler(QWebEngineProfile* profile, const QByteArray& scheme);

// The web view's page as the script gate sees it: every navigation passes the gate's handler
// first and is refused when the handler stops it. Certificate errors are refused as a browser
// refuses them, except an unknown authority whose chain leads to one of WRENPOST_CA_FILE.
class TGateWebPage : public QWebEnginePage, public IGateBrowser
{
    Q_OBJECT
public:
    using TLog = std::function<void(const QString& text)>;

    TGateWebPage(QObject* parent, TLog log);

    void SetShouldStartLoadHandler(TNavigationHandler handler) override;
    void Stop() override;
    void EvaluateScript(const QString& script) override;

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    void CertificateError(const QWebEngineCertificateError& error);

    TNavigationHandler FShouldStartLoad;
    TLog FLog;
    bool FDeciding = false;
    bool FStopRequested = false;
};

} // namespace quillbench::app
