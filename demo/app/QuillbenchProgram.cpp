#include "QuillbenchProgram.h"

#include "BrowserFormUnit.h"
#include "TwitterAuthorizeUnit.h"

#include <QWebEngineUrlScheme>

void RegisterGateScheme()
{
    QWebEngineUrlScheme scheme("korvex");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(scheme);
}

TQuillbenchProgram::TQuillbenchProgram()
    : FMainForm(std::make_unique<TTwitterAuthorizeForm>()),
      FBrowserForm(std::make_unique<TBrowserForm>(FMainForm.get()))
{
    FMainForm->SetBrowserForm(FBrowserForm.get());
}

TQuillbenchProgram::~TQuillbenchProgram()
{
    FMainForm->SetBrowserForm(nullptr);
    FBrowserForm.reset();
    FMainForm.reset();
}
