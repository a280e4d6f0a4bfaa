#pragma once

// "Set tokens": the application's credentials pasted from the developer portal, and "Set".

#include <QWidget>

class QLineEdit;
class QPushButton;

namespace quillbench::app {

class TSetTokensPage : public QWidget
{
    Q_OBJECT
public:
    explicit TSetTokensPage(QWidget* parent = nullptr);

    QString ConsumerKey() const;
    QString ConsumerKeySecret() const;
    QString ClientId() const;
    QString ClientSecret() const;

    // "Set": the main window hands the credentials to both authentication pages.
    QPushButton* Button13() const { return FButton13; }

private:
    // The clipboard's text into the field of the paste button's tag; once the four credentials are
    // all there, "Set" turns blue and bold.
    void PasteToken(int tag);

    QPushButton* FButton13;
    QLineEdit *FEdit22, *FEdit21, *FEdit20, *FEdit19, *FEdit18, *FEdit24, *FEdit23;
};

} // namespace quillbench::app
