// The controls of the main window's four tabs, with their design names, texts and prompts.
#include "ScopeChooser.h"
#include "StateCircle.h"
#include "TwitterAuthorizeUnit.h"

#include "wrenpost2/ServiceHosts.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

#ifndef WRENPOST_PORTAL_HOST
// Builds the pages of the main window, one method per tab, from small helpers that create a named
// edit, button, heading or grid row. Each method creates its page without a parent and returns it,
// so the caller has to give it an owner; the controls are children of the page and go with it.
// Controls kept in members of the form get their values here, so a tab has to be built before a
// handler uses them. Clicks are connected to lambdas that call the form's handlers.
#define WRENPOST_PORTAL_HOST "https://developer.twitter.com"
#endif

namespace {

const QString DeveloperPrompt = QStringLiteral("obtained in the DEVELOPER portal");
// This prompt goes with read-only edits, DeveloperPrompt with those the user fills in; neither
// shows once the edit holds text.
const QString UserPrompt = QStringLiteral("obtained by authorization of a USER");
// One caption width lines up the edits of all field rows, also from tab to tab.
constexpr int LabelWidth = 150;
// Shared by the bars above Memo2 and above Image1, so that both start at the same height.
constexpr int BarHeight = 32;
// Height of the whole editor and preview row, bar included: 160 less the bar's 32 leaves at most
// 128 pixels for Memo2 and Image1, and the layout's spacing takes some of that.
constexpr int MediaRowHeight = 160;

// Selects the echo mode in NewEdit and nothing else; text() returns the full value for both kinds.
enum class TField
{
    Plain,
    Secret
};

// readOnly stops the user from typing or pasting, while setText from code still works, so such an
// edit can show a result. The object name repeats the design name, by which findChild and style
// sheets can address the control.
QLineEdit* NewEdit(QWidget* parent, const QString& name, const QString& prompt, bool readOnly = false,
                   TField kind = TField::Plain)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setPlaceholderText(prompt);
    edit->setReadOnly(readOnly);
    // Masked on screen; the value itself stays whole for pasting and the token documents.
    if (kind == TField::Secret)
        edit->setEchoMode(QLineEdit::Password);
    return edit;
}

QToolButton* NewEditButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    return button;
}

QPushButton* NewButton(QWidget* parent, const QString& name, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    return button;
}

// Bold is set through the font and blue through a style sheet that names only the colour, so the
// two do not override each other.
QLabel* NewHeading(QWidget* parent, const QString& text, bool blue = false)
{
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    if (blue)
        label->setStyleSheet(QStringLiteral("color: #0000FF;"));
    return label;
}

// A labelled field row of a grid: label, edit, optional button at its right end.
void AddFieldRow(QGridLayout* grid, const QString& label, QLineEdit* edit, QWidget* button = nullptr)
{
    // rowCount() is 1 for an empty QGridLayout, so the first entry lands in row 1 and row 0 stays
    // empty. Each later call takes the row after the last one, so the order of the calls is the
    // order on screen.
    const int row = grid->rowCount();
    auto* caption = new QLabel(label, edit->parentWidget());
    caption->setFixedWidth(LabelWidth);
    grid->addWidget(caption, row, 0);
    // Without a button the edit spans columns 1 and 2, so its right end lines up with the buttons
    // of other rows.
    grid->addWidget(edit, row, 1, 1, button ? 1 : 2);
    if (button)
        grid->addWidget(button, row, 2);
}

} // namespace

// Headings and field rows share one grid, in which a heading takes all three columns. Counting
// from row 1, the headings land in rows 1, 4 and 8 and the fields in the rows between and after
// them, down to Client Secret in row 10.
QWidget* TTwitterAuthorizeForm::BuildSetTokensTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);

    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("Paste Tokens here from Twitter Developer Portal"), tab));
    bar->addStretch(1);
    Button13 = NewButton(tab, QStringLiteral("Button13"), QStringLiteral("Set"));
    bar->addWidget(Button13);
    layout->addLayout(bar);

    auto* grid = new QGridLayout;
    // Makes the button for one field and connects it at once. The inner lambda copies the button's
    // pointer, so it still works after this helper has gone out of scope.
    auto pasteButton = [this, tab](int tag, const QString& name, bool enabled) {
        QToolButton* button = NewEditButton(tab, name, QStringLiteral("Paste"));
        // The tag is all PasteToken gets to tell the fields apart. The calls below pair 0 with
        // Edit22, 1 with Edit21, 2 with Edit20, 3 with Edit19, 4 with Edit18, 5 with Edit24 and 6
        // with Edit23, and these numbers have to agree with PasteToken.
        button->setProperty("tag", tag);
        button->setEnabled(enabled);
        connect(button, &QToolButton::clicked, this, [this, button] { PasteToken(button->property("tag").toInt()); });
        return button;
    };
    const QString noPaste = QStringLiteral("no need to paste this token");
    grid->addWidget(NewHeading(tab, QStringLiteral("Consumer Keys")), grid->rowCount(), 0, 1, 3);
    Edit22 = NewEdit(tab, QStringLiteral("Edit22"), QString());
    AddFieldRow(grid, QStringLiteral("Consumer Key"), Edit22, pasteButton(0, QStringLiteral("EditButton5"), true));
    Edit21 = NewEdit(tab, QStringLiteral("Edit21"), QString(), false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Consumer Key Secret"), Edit21,
                pasteButton(1, QStringLiteral("EditButton6"), true));
    grid->addWidget(NewHeading(tab, QStringLiteral("Authenctication Tokens")), grid->rowCount(), 0, 1, 3);
    // This edit and the next two are read-only with disabled Paste buttons. A disabled button
    // emits no clicked signal, so the tags 2, 3 and 4 do not reach PasteToken while it stays so.
    Edit20 = NewEdit(tab, QStringLiteral("Edit20"), noPaste, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Bearer Token"), Edit20, pasteButton(2, QStringLiteral("EditButton7"), false));
    Edit19 = NewEdit(tab, QStringLiteral("Edit19"), noPaste, true);
    AddFieldRow(grid, QStringLiteral("Access Token"), Edit19, pasteButton(3, QStringLiteral("EditButton8"), false));
    Edit18 = NewEdit(tab, QStringLiteral("Edit18"), noPaste, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Access Token Secret"), Edit18,
                pasteButton(4, QStringLiteral("EditButton9"), false));
    grid->addWidget(NewHeading(tab, QStringLiteral("OAuth 2.0 Client ID and Client Secret")), grid->rowCount(), 0, 1,
                    3);
    Edit24 = NewEdit(tab, QStringLiteral("Edit24"), QString());
    AddFieldRow(grid, QStringLiteral("Client ID"), Edit24, pasteButton(5, QStringLiteral("EditButton10"), true));
    Edit23 = NewEdit(tab, QStringLiteral("Edit23"), QString(), false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Client Secret"), Edit23, pasteButton(6, QStringLiteral("EditButton11"), true));
    layout->addLayout(grid);

    auto* note = new QLabel(QStringLiteral("after all items are set, click [Set] button !!"), tab);
    note->setAlignment(Qt::AlignCenter);
    note->setStyleSheet(QStringLiteral("color: #0000FF;"));
    layout->addWidget(note);
    layout->addStretch(1);

    connect(Button13, &QPushButton::clicked, this, [this] { Button13Click(); });
    return tab;
}

// The steps stand in a grid of four columns: circle, button, text or PIN edit, paste button. The
// key and token fields get a second grid, because AddFieldRow lays its rows out in three columns.
QWidget* TTwitterAuthorizeForm::BuildApi11Tab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(NewHeading(tab, QStringLiteral("Twitter API 1.1"), true));

    auto* steps = new QGridLayout;
    Circle1 = new TStateCircle(tab);
    Circle1->setObjectName(QStringLiteral("Circle1"));
    Button1 = NewButton(tab, QStringLiteral("Button1"), QStringLiteral("start 1.1 Auth"));
    steps->addWidget(Circle1, 0, 0);
    steps->addWidget(Button1, 0, 1);
    // Spans the columns of the PIN edit and its paste button, as this row has neither.
    steps->addWidget(new QLabel(QStringLiteral("start API 1.1 authentication"), tab), 0, 2, 1, 2);

    Circle2 = new TStateCircle(tab);
    Circle2->setObjectName(QStringLiteral("Circle2"));
    Button2 = NewButton(tab, QStringLiteral("Button2"), QStringLiteral("get access tokens"));
    Edit9 = NewEdit(tab, QStringLiteral("Edit9"), QStringLiteral("copy PIN on a browser and paste it here"));
    QToolButton* editButton3 = NewEditButton(tab, QStringLiteral("EditButton3"), QStringLiteral("paste"));
    steps->addWidget(Circle2, 1, 0);
    steps->addWidget(Button2, 1, 1);
    steps->addWidget(Edit9, 1, 2);
    steps->addWidget(editButton3, 1, 3);

    Circle6 = new TStateCircle(tab);
    Circle6->setObjectName(QStringLiteral("Circle6"));
    Button7 = NewButton(tab, QStringLiteral("Button7"), QStringLiteral("post tweets"));
    auto* authorized = new QLabel(QStringLiteral("authorized by a user"), tab);
    authorized->setEnabled(false);
    steps->addWidget(Circle6, 2, 0);
    steps->addWidget(Button7, 2, 1);
    steps->addWidget(authorized, 2, 2, 1, 2);
    // Column 2 takes the spare width, so the PIN edit grows with the window while circles and
    // buttons keep their size.
    steps->setColumnStretch(2, 1);
    layout->addLayout(steps);

    auto* grid = new QGridLayout;
    Edit1 = NewEdit(tab, QStringLiteral("Edit1"), DeveloperPrompt);
    AddFieldRow(grid, QStringLiteral("Consumer Key"), Edit1);
    Edit2 = NewEdit(tab, QStringLiteral("Edit2"), DeveloperPrompt, false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Consumer Key Secret"), Edit2);
    Edit15 = NewEdit(tab, QStringLiteral("Edit15"), DeveloperPrompt, false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Bearer Token"), Edit15);
    // The two access token edits are read-only and wait for values set by code; the three edits
    // above are open for typing.
    Edit3 = NewEdit(tab, QStringLiteral("Edit3"), UserPrompt, true);
    AddFieldRow(grid, QStringLiteral("Access Token"), Edit3);
    Edit4 = NewEdit(tab, QStringLiteral("Edit4"), UserPrompt, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Access Token Secret"), Edit4);
    layout->addLayout(grid);
    layout->addStretch(1);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    // editButton3 needs no member: the page owns it, and this connection is all that refers to it
    // later.
    connect(editButton3, &QToolButton::clicked, this, [this] { EditButton3Click(); });
    return tab;
}

// Follows the pattern of BuildApi11Tab, but the steps grid has three columns, since Edit10 has no
// paste button. Scopes and redirect URL start with usable text instead of a prompt and can be
// edited.
QWidget* TTwitterAuthorizeForm::BuildApi20Tab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->addWidget(NewHeading(tab, QStringLiteral("Twitter API 2.0"), true));

    auto* steps = new QGridLayout;
    Circle3 = new TStateCircle(tab);
    Circle3->setObjectName(QStringLiteral("Circle3"));
    Button3 = NewButton(tab, QStringLiteral("Button3"), QStringLiteral("start 2.0 Auth"));
    auto* methods = new QHBoxLayout;
    methods->addWidget(new QLabel(QStringLiteral("start API 2.0 authentication"), tab));
    methods->addStretch(1);
    methods->addWidget(new QLabel(QStringLiteral("ChallengeMethod"), tab));
    RadioButton1 = new QRadioButton(QStringLiteral("plain"), tab);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton2 = new QRadioButton(QStringLiteral("S256"), tab);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    // The group makes the two buttons exclusive, and checking "plain" below means that one of them
    // is chosen from the start. The button texts are the names of the two PKCE challenge methods.
    auto* group = new QButtonGroup(tab);
    group->setObjectName(QStringLiteral("challengeMethod"));
    group->addButton(RadioButton1);
    group->addButton(RadioButton2);
    RadioButton1->setChecked(true);
    methods->addWidget(RadioButton1);
    methods->addWidget(RadioButton2);
    steps->addWidget(Circle3, 0, 0);
    steps->addWidget(Button3, 0, 1);
    steps->addLayout(methods, 0, 2);

    Circle4 = new TStateCircle(tab);
    Circle4->setObjectName(QStringLiteral("Circle4"));
    Button4 = NewButton(tab, QStringLiteral("Button4"), QStringLiteral("get Access Token"));
    Edit10 = NewEdit(tab, QStringLiteral("Edit10"),
                     QStringLiteral("get access tokens with the redirected URL of a Browser "));
    steps->addWidget(Circle4, 1, 0);
    steps->addWidget(Button4, 1, 1);
    steps->addWidget(Edit10, 1, 2);

    Circle5 = new TStateCircle(tab);
    Circle5->setObjectName(QStringLiteral("Circle5"));
    Button5 = NewButton(tab, QStringLiteral("Button5"), QStringLiteral("post tweets"));
    auto* authorized = new QLabel(QStringLiteral("authorized by a user"), tab);
    authorized->setEnabled(false);
    steps->addWidget(Circle5, 2, 0);
    steps->addWidget(Button5, 2, 1);
    steps->addWidget(authorized, 2, 2);
    steps->setColumnStretch(2, 1);
    layout->addLayout(steps);

    auto* grid = new QGridLayout;
    Edit8 = NewEdit(tab, QStringLiteral("Edit8"), DeveloperPrompt);
    AddFieldRow(grid, QStringLiteral("Client ID"), Edit8);
    Edit7 = NewEdit(tab, QStringLiteral("Edit7"), DeveloperPrompt, false, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Client Secret"), Edit7);
    Edit6 = NewEdit(tab, QStringLiteral("Edit6"), QString());
    // OAuth 2.0 separates scopes by spaces. Under offline.access Twitter also issues a refresh
    // token, for which Edit13 below has its place; leaving that scope out means no such token is
    // granted.
    Edit6->setText(QStringLiteral("tweet.read tweet.write users.read offline.access"));
    QToolButton* ellipses = NewEditButton(tab, QStringLiteral("EllipsesEditButton1"), QStringLiteral("..."));
    AddFieldRow(grid, QStringLiteral("Scopes"), Edit6, ellipses);
    Edit5 = NewEdit(tab, QStringLiteral("Edit5"), QString());
    // An OAuth 2.0 server compares the redirect URL with those registered for the client, so a
    // value changed here has to be registered there too.
    Edit5->setText(QString::fromStdString(wrenpost::SiteHost()) + QStringLiteral("/home"));
    QToolButton* show = NewEditButton(tab, QStringLiteral("EditButton1"), QStringLiteral("Show"));
    AddFieldRow(grid, QStringLiteral("Redirect URL"), Edit5, show);
    Edit13 = NewEdit(tab, QStringLiteral("Edit13"), UserPrompt, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Refresh Token"), Edit13);
    Edit12 = NewEdit(tab, QStringLiteral("Edit12"), UserPrompt, true, TField::Secret);
    AddFieldRow(grid, QStringLiteral("Bearer Token"), Edit12);
    Edit11 = NewEdit(tab, QStringLiteral("Edit11"), QString(), true);
    AddFieldRow(grid, QStringLiteral("Bearer obtained at"), Edit11);
    layout->addLayout(grid);
    layout->addStretch(1);

    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(show, &QToolButton::clicked, this, [this] { EditButton1Click(); });
    // Edit6 is read at the click, so Open gets the scopes as they stand then, including edits by
    // hand. Rectangle12 is also looked up at that time and used without a check: it may be created
    // after this tab, but has to exist before the button can be clicked.
    connect(ellipses, &QToolButton::clicked, this, [this] { Rectangle12->Open(Edit6->text()); });
    return tab;
}

// Stacks the address, account and media rows, then the editor beside the preview, then the log
// with its bar. The handlers meet in these controls: the media chooser fills Edit17, the labels
// and Image1, and posting reads Memo2, Edit17 and CheckBox1.
QWidget* TTwitterAuthorizeForm::BuildToolsTab()
{
    auto* tab = new QWidget;
    auto* layout = new QVBoxLayout(tab);
    layout->setSpacing(4);

    auto* row1 = new QHBoxLayout;
    Button6 = NewButton(tab, QStringLiteral("Button6"), QStringLiteral("Navigate"));
    ComboEdit1 = new QComboBox(tab);
    ComboEdit1->setObjectName(QStringLiteral("ComboEdit1"));
    // Button6Click reads currentText(), which returns a typed address as well as a picked entry.
    ComboEdit1->setEditable(true);
    ComboEdit1->addItem(QString::fromStdString(wrenpost::SiteHost()) + QStringLiteral("/home"));
    // The host and path are joined as adjacent string literals, so a WRENPOST_PORTAL_HOST set by
    // the build has to be a quoted literal, and without a slash at its end, as the path begins
    // with one.
    ComboEdit1->addItem(QStringLiteral(WRENPOST_PORTAL_HOST "/en/portal/"));
    ComboEdit1->setCurrentIndex(0);
    row1->addWidget(Button6);
    row1->addWidget(ComboEdit1, 1);
    layout->addLayout(row1);

    auto* row2 = new QHBoxLayout;
    Button8 = NewButton(tab, QStringLiteral("Button8"), QStringLiteral("AboutMe"));
    Edit14 = NewEdit(tab, QStringLiteral("Edit14"), QString());
    row2->addWidget(Button8);
    row2->addWidget(Edit14, 1);
    layout->addLayout(row2);

    auto* row3 = new QHBoxLayout;
    Button10 = NewButton(tab, QStringLiteral("Button10"), QStringLiteral("Post tweet"));
    Edit17 = NewEdit(tab, QStringLiteral("Edit17"),
                     QStringLiteral("specify an Image / video file path by click a [...] button"));
    QToolButton* clear = NewEditButton(tab, QStringLiteral("ClearEditButton1"), QStringLiteral("\u00D7"));
    QToolButton* ellipses = NewEditButton(tab, QStringLiteral("EllipsesEditButton2"), QStringLiteral("..."));
    CheckBox1 = new QCheckBox(QStringLiteral("Async Upload"), tab);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    // Button10Click copies this state to the client before it posts, so asynchronous upload is the
    // default until the user unticks the box.
    CheckBox1->setChecked(true);
    CheckBox1->setToolTip(
        QStringLiteral("upload larger media file (mp4 or animated GIF) async and pararel (simultaneously)"));
    row3->addWidget(Button10);
    row3->addWidget(Edit17, 1);
    row3->addWidget(clear);
    row3->addWidget(ellipses);
    row3->addWidget(CheckBox1);
    layout->addLayout(row3);

    auto* row4 = new QGridLayout;
    auto* leftBar = new QHBoxLayout;
    Button14 = NewButton(tab, QStringLiteral("Button14"), QStringLiteral("Bold"));
    Button14->setToolTip(QStringLiteral("apply Bold style to Selected text"));
    Button15 = NewButton(tab, QStringLiteral("Button15"), QStringLiteral("Clear all"));
    leftBar->addWidget(Button14);
    leftBar->addWidget(Button15);
    leftBar->addStretch(1);
    // The starting text is real content and not a prompt: it is posted if the user leaves it in
    // place.
    Memo2 = new QPlainTextEdit(QStringLiteral("Twitter / X API v2 test"), tab);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    auto* rightBar = new QHBoxLayout;
    Label34 = new QLabel(tab);
    Label34->setObjectName(QStringLiteral("Label34"));
    Label34->setStyleSheet(QStringLiteral("color: #0000FF; font-weight: bold;"));
    Label32 = new QLabel(tab);
    Label32->setObjectName(QStringLiteral("Label32"));
    rightBar->addWidget(Label34);
    rightBar->addWidget(Label32, 1);
    Image1 = new QLabel(tab);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    // A QLabel asks for the size of its pixmap. The 1x1 minimum and the Ignored policy switch that
    // off, so the layout alone sets the label's size and a picture cannot push the editor aside.
    // ShowPreview relies on this when it scales to Image1's size.
    Image1->setMinimumSize(1, 1);
    Image1->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // A layout has no fixed height of its own, so each bar is wrapped in a widget that can have
    // one.
    auto* leftBarWidget = new QWidget(tab);
    leftBarWidget->setFixedHeight(BarHeight);
    leftBarWidget->setLayout(leftBar);
    // Without this the style's default margins would take their share of the bar's 32 pixels and
    // squeeze the buttons.
    leftBar->setContentsMargins(0, 0, 0, 0);
    auto* rightBarWidget = new QWidget(tab);
    rightBarWidget->setFixedHeight(BarHeight);
    rightBarWidget->setLayout(rightBar);
    rightBar->setContentsMargins(0, 0, 0, 0);
    row4->addWidget(leftBarWidget, 0, 0);
    row4->addWidget(Memo2, 1, 0);
    row4->addWidget(rightBarWidget, 0, 1);
    row4->addWidget(Image1, 1, 1);
    // Equal stretch factors, together with Image1's ignored size hint, share the width between
    // editor and preview.
    row4->setColumnStretch(0, 1);
    row4->setColumnStretch(1, 1);
    auto* row4Widget = new QWidget(tab);
    row4Widget->setFixedHeight(MediaRowHeight);
    row4Widget->setLayout(row4);
    row4->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(row4Widget);

    auto* row5 = new QHBoxLayout;
    row5->addWidget(new QLabel(QStringLiteral("Log"), tab));
    row5->addStretch(1);
    Button12 = NewButton(tab, QStringLiteral("Button12"), QStringLiteral("Rate Limit"));
    Button12->setToolTip(QStringLiteral("show api rate limitations after you post tweets"));
    row5->addWidget(Button12);
    layout->addLayout(row5);

    Memo1 = new QPlainTextEdit(tab);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // The only stretched item of the page, so extra window height goes to the log.
    layout->addWidget(Memo1, 1);

    // The form is the context object of these connections, so Qt drops them when it is destroyed
    // and no lambda runs with a dangling this.
    connect(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(Button12, &QPushButton::clicked, this, [this] { ShowRateLimit(); });
    connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
    connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
    connect(clear, &QToolButton::clicked, this, [this] { ClearEditButton1Click(); });
    connect(ellipses, &QToolButton::clicked, this, [this] { EllipsesEditButton2Click(); });
    return tab;
}
