/*
 * Checks the shared string list from both ends: through writer and reader objects on one block
 * name, and through the raw bytes of the block. The block is 32,768 bytes, a table of 260 followed
 * by the text area. Several tests take a copy of the block before a call that must be refused and
 * compare it afterwards, so a refusal has to leave every byte as it was. The later tests plant
 * damaged tables with PokeFat to see what reading and appending do with them.
 */
#include "ShmTestSupport.h"

#include <QtEndian>

#include <climits>

#include <unistd.h>

namespace {

using shmtest::NamedList;
using tremlark::TMMF_FAT;

qint32 IntAt(const QByteArray& block, int offset)
{
    return qFromLittleEndian<qint32>(block.constData() + offset);
}

QByteArray Utf16Le(const QString& text)
{
    // Each UTF-16 code unit takes two bytes, and a text is stored without a terminator.
    QByteArray bytes(2 * text.size(), '\0');
    qToLittleEndian<char16_t>(text.utf16(), text.size(), bytes.data());
    return bytes;
}

// The table an emptied list leaves: Count 0, StartAdr[0] 260, everything else 0.
QByteArray EmptyFatBytes()
{
    // Count takes 4 bytes, and the 32 offsets and 32 sizes take 128 bytes each: 4 + 128 + 128 =
    // 260. The first text therefore starts at 260, even in an empty list.
    QByteArray fat(260, '\0');
    qToLittleEndian<qint32>(260, fat.data() + 4);
    return fat;
}

class StringListTest : public shmtest::ShmTest
{
};

TEST_F(StringListTest, ThreeAppendedTextsGiveTheDocumentedLayout)
{
    const QString first = QStringLiteral("緊急速報,a\r\nb,");
    const QString third = QStringLiteral("5,強震");
    ASSERT_EQ(first.size(), 10);
    ASSERT_EQ(third.size(), 4);

    NamedList writer(true, Name);
    ASSERT_TRUE(writer.Enabled());
    EXPECT_TRUE(writer.Add(first));
    // An empty text is refused and uses up no entry, so the next text becomes entry 1.
    EXPECT_FALSE(writer.Add(QString()));
    EXPECT_TRUE(writer.Add(third));
    EXPECT_EQ(writer.Count(), 2);

    const QByteArray block = BlockBytes();
    ASSERT_EQ(block.size(), 32768);
    QByteArray expected(32768, '\0');
    // Offsets start at byte 4 and sizes at byte 132. The first text has 10 units, so it fills 20
    // bytes from 260, and the second fills 8 bytes from 280. The offset after the last used entry
    // already holds the next free position, 280 + 8 = 288, while its size stays 0.
    qToLittleEndian<qint32>(2, expected.data());
    qToLittleEndian<qint32>(260, expected.data() + 4);
    qToLittleEndian<qint32>(280, expected.data() + 8);
    qToLittleEndian<qint32>(288, expected.data() + 12);
    qToLittleEndian<qint32>(20, expected.data() + 132);
    qToLittleEndian<qint32>(8, expected.data() + 136);
    expected.replace(260, 20, Utf16Le(first));
    expected.replace(280, 8, Utf16Le(third));
    EXPECT_EQ(block, expected);

    NamedList reader(false, Name);
    EXPECT_EQ(reader.Count(), 2);
    EXPECT_EQ(reader.GetString(0), first);
    EXPECT_EQ(reader.Items(1), third);
}

TEST_F(StringListTest, ClearAndANewWriterEmptyTheTable)
{
    {
        NamedList writer(true, Name);
        writer.Add(QStringLiteral("old one"));
        writer.Add(QStringLiteral("old two"));
        writer.Clear();
        EXPECT_EQ(writer.Count(), 0);
        // Only the table is compared; what the text area holds after Clear is left open.
        EXPECT_EQ(BlockBytes().left(260), EmptyFatBytes());
        writer.Add(QStringLiteral("after clear"));
    }
    // A writer that finds the block already there takes it over and empties it.
    NamedList writer(true, Name);
    EXPECT_EQ(BlockBytes().left(260), EmptyFatBytes());
    EXPECT_TRUE(writer.Add(QStringLiteral("new")));
    EXPECT_EQ(NamedList(false, Name).GetString(0), QStringLiteral("new"));
}

TEST_F(StringListTest, TheThirtySecondAddIsRefusedAndLeavesTheBlockAlone)
{
    NamedList writer(true, Name);
    for (int i = 0; i < 31; ++i)
        ASSERT_TRUE(writer.Add(QStringLiteral("record %1").arg(i))) << i;
    const QByteArray full = BlockBytes();

    EXPECT_FALSE(writer.Add(QStringLiteral("one too many")));
    EXPECT_EQ(writer.Count(), 31);
    EXPECT_EQ(BlockBytes(), full);
    // StartAdr[31] lies at byte 4 + 4 * 31 = 128. Earlier adds store the next free position in the
    // following entry, but the 31st add leaves this one at 0.
    EXPECT_EQ(IntAt(full, 4 + 4 * 31), 0) << "entry 31 is never filled";

    NamedList reader(false, Name);
    EXPECT_EQ(reader.GetString(30), QStringLiteral("record 30"));
    EXPECT_EQ(reader.GetString(31), QString());
}

TEST_F(StringListTest, TextsThatDoNotFitTheTextAreaAreRefused)
{
    // The text area holds 32,508 bytes: 16,254 code units.
    struct Case
    {
        int firstUnits;
        int secondUnits;
        bool secondFits;
    };
    // The sums decide: 16254 + 1 is one unit too many, 16253 + 1 and 100 + 16154 fill the area to
    // its last unit, and 16253 + 2 is again one over.
    for (const Case& c : {Case{16254, 1, false}, Case{16253, 1, true}, Case{16253, 2, false}, Case{100, 16154, true}}) {
        NamedList writer(true, Name);
        ASSERT_TRUE(writer.Add(QString(c.firstUnits, u'x')));
        const QByteArray before = BlockBytes();
        EXPECT_EQ(writer.Add(QString(c.secondUnits, u'y')), c.secondFits) << c.firstUnits << "+" << c.secondUnits;
        EXPECT_EQ(writer.Count(), c.secondFits ? 2 : 1);
        if (!c.secondFits) {
            EXPECT_EQ(BlockBytes(), before);
        }
    }
    // A single text of 16,255 units is too long even for an empty list, so the count stays 0.
    NamedList writer(true, Name);
    EXPECT_FALSE(writer.Add(QString(16255, u'z')));
    EXPECT_EQ(writer.Count(), 0);
}

TEST_F(StringListTest, ReaderThatStartedBeforeTheBlockStaysEmpty)
{
    NamedList early(false, Name);
    EXPECT_TRUE(early.Enabled());
    EXPECT_EQ(early.Count(), 0);

    NamedList writer(true, Name);
    writer.Add(QStringLiteral("0,later"));
    // Calling Init again does not make this reader look for the block; only a reader constructed
    // after the writer sees the text.
    early.Init();
    EXPECT_EQ(early.Count(), 0);
    EXPECT_EQ(early.GetString(0), QString());

    EXPECT_EQ(NamedList(false, Name).Count(), 1);
    // The reader that found no block said so once, at its start, and nothing more.
    const QStringList errors = ErrorLogLines();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("TMMFileStringList.MapFile")));
    EXPECT_TRUE(errors[0].contains(QStringLiteral("cannot be read (no such block)")));
}

// A block another user made first is never read, and the operator is told why.
TEST_F(StringListTest, ABlockOfAnotherUserIsRefusedWithOneErrorLine)
{
    NamedList writer(true, Name);
    writer.Add(QStringLiteral("0,not ours"));
    const std::string path = "/dev/shm/" + Name.toStdString();
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a block to another user";
    // The writer made the block under the test's own user, so the owner has to change before the
    // reader is constructed and opens it. Only root may do that, hence the skip above.
    ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
    NamedList reader(false, Name);
    EXPECT_EQ(reader.Count(), 0);
    EXPECT_EQ(reader.GetString(0), QString());
    const QStringList errors = ErrorLogLines();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("cannot be read (it belongs to another user)")))
        << errors[0].toStdString();
}

TEST_F(StringListTest, ReaderCountFollowsTheWriterAndNeverWrites)
{
    NamedList writer(true, Name);
    NamedList reader(false, Name);
    for (int i = 1; i <= 3; ++i) {
        writer.Add(QString::number(i));
        // The same reader object follows each add without Init, so Count has to look at the shared
        // table on each call.
        EXPECT_EQ(reader.Count(), i);
    }
    const QByteArray before = BlockBytes();
    EXPECT_FALSE(reader.Add(QStringLiteral("from the reader")));
    reader.Clear();
    EXPECT_EQ(BlockBytes(), before);
    EXPECT_EQ(reader.Count(), 3);
    EXPECT_EQ(reader.GetString(2), QStringLiteral("3"));
}

TEST_F(StringListTest, IndexesOutsideTheListGiveEmptyTexts)
{
    NamedList writer(true, Name);
    writer.Add(QStringLiteral("a"));
    writer.Add(QStringLiteral("b"));
    NamedList reader(false, Name);
    // Entries 0 and 1 exist. The indexes cover one below, the first two past the end, both sides
    // of the table's 32 entries, and the extremes of int.
    for (int index : {-1, 2, 3, 31, 32, INT_MAX, INT_MIN})
        EXPECT_EQ(reader.GetString(index), QString()) << index;

    NamedList disabled(true, QString());
    EXPECT_FALSE(disabled.Enabled());
    EXPECT_FALSE(disabled.Add(QStringLiteral("x")));
    EXPECT_EQ(disabled.Count(), 0);
    EXPECT_EQ(disabled.GetString(0), QString());
}

TEST_F(StringListTest, GarbageTablesGiveEmptyTextsAndNoReadOutsideTheBlock)
{
    NamedList writer(true, Name);
    writer.Add(QStringLiteral("ABCD"));
    NamedList reader(false, Name);

    struct Case
    {
        const char* what;
        qint32 start;
        qint32 size;
        QString expected;
    };
    // Two bytes read at offset 0 are the low half of Count, which is 1 here, so the text is the
    // single character U+0001. Reading inside the table is allowed; only leaving the block is not.
    const QString fromTable = QString(QChar(u'\x0001'));
    for (const Case& c : {
             // A range must end within 32,768 bytes: 32760 + 10 = 32770 is refused, while 32766 +
             // 2 ends exactly there and is read. An odd size is rounded down to whole units, so 5
             // bytes give the 2 units "AB".
             Case{"negative offset", -4, 8, QString()},
             Case{"negative size", 260, -2, QString()},
             Case{"size past the end", 32760, 10, QString()},
             Case{"huge offset and size", INT_MAX, INT_MAX, QString()},
             Case{"odd size drops the last byte", 260, 5, QStringLiteral("AB")},
             Case{"last bytes of the block", 32768 - 2, 2, QString(QChar(u'\0'))},
             Case{"zero size", 260, 0, QString()},
             Case{"inside the table", 0, 2, fromTable},
         }) {
        TMMF_FAT fat;
        fat.Count = 1;
        fat.StartAdr[0] = c.start;
        fat.Size[0] = c.size;
        PokeFat(fat);
        EXPECT_EQ(reader.GetString(0), c.expected) << c.what;
    }

    for (qint32 count : {-1, INT_MIN, 32, 1000, INT_MAX}) {
        TMMF_FAT fat;
        fat.Count = count;
        for (int i = 0; i < 32; ++i) {
            // Each entry points at the 8 bytes of "ABCD", so an index that gives an empty text was
            // turned away by the count and not by its entry.
            fat.StartAdr[i] = 260;
            fat.Size[i] = 8;
        }
        PokeFat(fat);
        // A negative count is taken as 0 and one above 31 as 31, which makes 30 the last index
        // that can be read.
        const int expectedCount = count < 0 ? 0 : 31;
        EXPECT_EQ(reader.Count(), expectedCount) << count;
        EXPECT_EQ(reader.GetString(30), count < 0 ? QString() : QStringLiteral("ABCD")) << count;
        EXPECT_EQ(reader.GetString(31), QString()) << count;
    }
    // Bad tables are answered quietly: none of the reads above may have written to the error log.
    EXPECT_TRUE(ErrorLogLines().isEmpty());
}

TEST_F(StringListTest, WriterRefusesToAppendAfterRereadingAGarbageTable)
{
    NamedList writer(true, Name);
    writer.Add(QStringLiteral("kept"));
    struct Case
    {
        const char* what;
        qint32 count;
        qint32 nextStart;
    };
    // The four bytes of "xy" must fit between the table and the end of the block: 32766 + 4 =
    // 32770 is too far, and a start of 100 would overwrite the table. With a count of 31 or more
    // no entry is left.
    for (const Case& c : {Case{"negative count", -3, 260}, Case{"count of 31", 31, 300}, Case{"count past 31", 40, 300},
                          Case{"offset near the end", 1, 32766}, Case{"offset into the table", 1, 100},
                          Case{"negative offset", 1, -50}}) {
        TMMF_FAT fat;
        fat.Count = c.count;
        fat.StartAdr[0] = 260;
        fat.Size[0] = 8;
        // The next text's position is held in StartAdr[Count]; the guard keeps counts such as -3
        // and 40 from writing outside the array.
        if (c.count >= 0 && c.count < 32)
            fat.StartAdr[c.count] = c.nextStart;
        PokeFat(fat);
        writer.Init();
        // The copy is taken after Init, so a difference can only come from the refused Add.
        const QByteArray before = BlockBytes();
        EXPECT_FALSE(writer.Add(QStringLiteral("xy"))) << c.what;
        EXPECT_EQ(BlockBytes(), before) << c.what;
    }
}

} // namespace
