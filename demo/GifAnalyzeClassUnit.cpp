#include "demo/GifAnalyzeClassUnit.h"

#include "GifAnalyzerLog.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <stdexcept>

namespace quillbench {

TAnimatedGifClass::TAnimatedGifClass() : MS(std::make_shared<const Bytes>())
{}

TAnimatedGifClass::~TAnimatedGifClass()
{
    DataClear();
}

void TAnimatedGifClass::DataClear() noexcept
{
    FBlockList.clear();
}

void TAnimatedGifClass::LoadData(const QString& Filename)
{
    try {
        const QFileInfo info(Filename);
        if (!info.exists() || !info.isFile())
            return;
        QFile file(Filename);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const qint64 size = file.size();
        if (size > std::numeric_limits<int32_t>::max())
            throw std::runtime_error("file is larger than 2 GiB");
        Bytes data(static_cast<size_t>(size));
        const qint64 got = file.read(reinterpret_cast<char*>(data.data()), size);
        if (got < 0)
            throw std::runtime_error(file.errorString().toStdString());
        data.resize(static_cast<size_t>(got));
        LoadBytes(std::move(data));
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.LoadData: ");
    }
}

void TAnimatedGifClass::LoadBytes(Bytes data)
{
    try {
        // Addresses and sizes are 32-bit signed, as in the block records.
        if (data.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
            throw std::runtime_error("data is larger than 2 GiB");
        auto loaded = std::make_shared<const Bytes>(std::move(data));
        FLoaded.push_back(loaded);
        MS = std::move(loaded);
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.LoadData: ");
        return;
    }
    DecodeNow();
}

bool TAnimatedGifClass::SaveData(const QString& Filename)
{
    if (!EncodeNow())
        return false;
    try {
        QSaveFile file(Filename);
        if (!file.open(QIODevice::WriteOnly))
            throw std::runtime_error(file.errorString().toStdString());
        const Bytes& bytes = *MS;
        if (file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size())) !=
                static_cast<qint64>(bytes.size()) ||
            !file.commit())
            throw std::runtime_error(file.errorString().toStdString());
        return true;
    } catch (...) {
        LogGifAnalyzerFailure("TAnimatedGifClass.SaveData: ");
        return false;
    }
}

PItemRec TAnimatedGifClass::GetBlockListRec(int32_t index) const
{
    if (index < 0 || index >= BlockCount())
        return nullptr;
    return &FBlockList[static_cast<size_t>(index)];
}

} // namespace quillbench
