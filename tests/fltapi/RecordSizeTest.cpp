#include <fltapi/FltFile.h>

#include <gtest/gtest.h>

TEST(RecordSizes, TableMatchesCurrentRevision)
{
    EXPECT_EQ(fltapi::FltFile::getDefaultSize(1), 324u);
    EXPECT_EQ(fltapi::FltFile::getDefaultSize(32), 4228u);
    EXPECT_EQ(fltapi::FltFile::getDefaultSize(66), 11780u);
    EXPECT_EQ(fltapi::FltFile::getDefaultSize(83), 4008u);
    EXPECT_EQ(fltapi::FltFile::getDefaultSize(6), 4u);
    EXPECT_EQ(fltapi::FltFile::getDefaultSize(133), 1036u);
}

TEST(RecordSizes, PrintedTableHasHeadingAndEveryOpcode)
{
    testing::internal::CaptureStdout();
    fltapi::printDefaultSizes();
    const std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (char c : out) lines += c == '\n';
    EXPECT_EQ(lines, 134u);
    EXPECT_EQ(out.rfind("opcode\tsize\n1\t324\n", 0), 0u);
    EXPECT_NE(out.find("\n83\t4008\n"), std::string::npos);
}
