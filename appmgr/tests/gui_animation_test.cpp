// The progress dialog's animation: the drawn frames show a sheet travelling
// from the left folder to the right-hand folder or bin, and the dialog plays
// the copy clip while it is shown, the bin during delete steps, nothing
// once hidden.
#include "appmgr/gui/animation.h"
#include "appmgr/gui/forms.h"
#include "appmgr/tests/guiapp.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <vector>

namespace {

using appmgr::TransferAnimation;
using Clip = TransferAnimation::Clip;
using managertest::App;

// The middle of the sheet: the only opaque pure white in a frame.
std::optional<double> SheetX(const QImage& frame) {
  double sum = 0;
  int count = 0;
  for (int y = 0; y < frame.height(); ++y)
    for (int x = 0; x < frame.width(); ++x)
      if (frame.pixel(x, y) == 0xFFFFFFFFu) sum += x, ++count;
  if (count < 6) return std::nullopt;
  return sum / count;
}

TEST(TransferAnimation, TheSheetTravelsFromTheLeftFolderAndIsGoneAtTheEnd) {
  App();
  for (Clip clip : {Clip::kCopy, Clip::kDelete}) {
    SCOPED_TRACE(clip == Clip::kCopy ? "copy" : "delete");
    std::vector<double> xs;
    std::set<QByteArray> distinct;
    bool gone = false;
    for (int f = 0; f < TransferAnimation::kFrames; ++f) {
      const QImage img = TransferAnimation::Frame(clip, f);
      ASSERT_EQ(img.size(), QSize(TransferAnimation::kWidth, TransferAnimation::kHeight));
      distinct.insert(QByteArray(reinterpret_cast<const char*>(img.constBits()),
                                 static_cast<int>(img.sizeInBytes())));
      std::optional<double> x = SheetX(img);
      if (!x) {
        gone = true;
        continue;
      }
      EXPECT_FALSE(gone) << "the sheet shows again at frame " << f;
      if (!xs.empty()) {
        EXPECT_GT(*x, xs.back()) << "frame " << f;
      }
      xs.push_back(*x);
    }
    EXPECT_TRUE(gone);
    ASSERT_GE(xs.size(), 8u);
    EXPECT_LT(xs.front(), TransferAnimation::kWidth / 4);
    EXPECT_GT(xs.back(), TransferAnimation::kWidth * 3 / 4);
    // Frames with the sheet differ from each other; the empty ones agree.
    EXPECT_EQ(distinct.size(), xs.size() + 1);
  }
  // The bin is not the folder.
  EXPECT_NE(TransferAnimation::Frame(Clip::kCopy, 0), TransferAnimation::Frame(Clip::kDelete, 0));
}

TEST(TProgressForm, PlaysTheCopyClipWhileShownAndTheBinDuringDeletes) {
  App();
  appmgr::TProgressForm form(nullptr);
  TransferAnimation* a = form.animation();
  EXPECT_FALSE(a->playing());
  struct Seen {
    bool playing;
    Clip clip;
    int frame;
  };
  std::vector<Seen> seen;
  auto look = [&] { seen.push_back({a->playing(), a->clip(), a->frame()}); };
  for (int showing = 0; showing < 2; ++showing) {
    seen.clear();
    form.Run(
        appmgr::TProgressForm::kApply,
        [&] {
          look();
          a->Advance();
          a->Advance();
          look();
          form.SetAnimation(appmgr::ManagerUi::Animation::kDelete);
          look();
          form.SetAnimation(appmgr::ManagerUi::Animation::kNone);
          look();
          form.SetAnimation(appmgr::ManagerUi::Animation::kDelete);
          return 1;  // ends on the bin: the next showing starts with the copy clip
        },
        [] {});
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_TRUE(seen[0].playing);
    EXPECT_EQ(seen[0].clip, Clip::kCopy);
    EXPECT_EQ(seen[0].frame, 0);
    EXPECT_EQ(seen[1].frame, 2);
    EXPECT_EQ(seen[2].clip, Clip::kDelete);
    EXPECT_EQ(seen[2].frame, 0);
    EXPECT_TRUE(seen[2].playing);
    EXPECT_EQ(seen[3].clip, Clip::kCopy);
    EXPECT_FALSE(a->playing()) << "showing " << showing;
  }
}

}  // namespace
