/*
 * Declares the gate's URL scheme and wires the two windows together. Requests to show, play or
 * hide flow from the main window to the browser window; addresses, video data and log lines flow
 * back.
 */
#include "QuillbenchProgram.h"

#include "BrowserFormUnit.h"
#include "TwitterAuthorizeUnit.h"

#include <QWebEngineUrlScheme>

namespace quillbench::app {

void RegisterGateScheme()
{
    QWebEngineUrlScheme scheme("korvex");
    // Path syntax treats an address as the scheme followed by free text, with no host or port to
    // parse.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TQuillbenchProgram::TQuillbenchProgram()
    : FMainForm(std::make_unique<TTwitterAuthorizeForm>()), FBrowserForm(std::make_unique<TBrowserForm>())
{
    TTwitterAuthorizeForm* mainForm = FMainForm.get();
    TBrowserForm* browserForm = FBrowserForm.get();
    QObject::connect(mainForm, &TTwitterAuthorizeForm::BrowserFormShowRequested, browserForm,
                     &TBrowserForm::BrowserFormShow);
    QObject::connect(mainForm, &TTwitterAuthorizeForm::VideoShowRequested, browserForm, &TBrowserForm::ShowVideo);
    // browserForm is also the context object, so Qt drops this connection when that window is
    // destroyed and the captured pointer isn't used afterwards.
    QObject::connect(mainForm, &TTwitterAuthorizeForm::BrowserFormHideRequested, browserForm, [browserForm] {
        if (browserForm->isVisible())
            browserForm->hide();
    });
    QObject::connect(browserForm, &TBrowserForm::UrlChanged, mainForm, &TTwitterAuthorizeForm::UrlChanged);
    QObject::connect(browserForm, &TBrowserForm::VideoMetaDataShown, mainForm,
                     &TTwitterAuthorizeForm::AddVideoMetaData);
    QObject::connect(browserForm, &TBrowserForm::LogLine, mainForm, &TTwitterAuthorizeForm::AddLog);
}

TQuillbenchProgram::~TQuillbenchProgram()
{
    // The browser goes first: its page and gate may still report while it closes.
    FBrowserForm.reset();
    FMainForm.reset();
}

} // namespace quillbench::app
