#pragma once

// "認証情報": the fields of both token documents, secrets masked.

#include <QString>
#include <QWidget>

#include <vector>

class QLineEdit;

namespace tremlark::app {

// Every character as "*".
QString MaskSecret(const QString& value);

class TCredentialsPage : public QWidget
{
    Q_OBJECT
public:
    explicit TCredentialsPage(QWidget* parent = nullptr);

    // Text that is not JSON leaves the group as it is; JSON that is not an object throws
    // wrenpost::EInvalidCast.
    void Set_v1_Tokens(const QString& json);
    void Set_v2_Tokens(const QString& json);

    // The shown text of a field by its label ("consumer key", ...); empty for an unknown label.
    QString FieldText(const QString& label) const;

private:
    struct TField
    {
        QString Label;
        QString Key;
        bool Secret;
        QLineEdit* Edit;
    };
    void Fill(std::vector<TField>& group, const QString& json);

    std::vector<TField> FV1;
    std::vector<TField> FV2;
};

} // namespace tremlark::app
