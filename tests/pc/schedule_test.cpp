// The machine's event schedule: the earliest event first, ties in dispatch order, moves and
// cancellations, and the one number a bus access compares with.
#include "pc/schedule.h"

#include <gtest/gtest.h>

namespace {

using pc::Event;

TEST(Schedule, EarliestFirstTiesInDispatchOrderAndMovesTakeEffect) {
  pc::Schedule s;
  EXPECT_EQ(s.NextAt(), pc::kNever);
  s.Post(Event::kRealTimeSync, 50);
  s.Post(Event::kKeyboard, 30);
  s.Post(Event::kTimerTick, 30);
  EXPECT_EQ(s.Next(), Event::kTimerTick) << "equal times: the tick before the keyboard";
  EXPECT_EQ(s.NextAt(), 30u);
  s.Post(Event::kTimerTick, 90);  // moved later
  EXPECT_EQ(s.Next(), Event::kKeyboard);
  s.Post(Event::kKeyboard, pc::kNever);  // taken off
  EXPECT_EQ(s.Next(), Event::kRealTimeSync);
  EXPECT_EQ(s.NextAtBut(Event::kRealTimeSync), 90u);
  s.Post(Event::kFrameStart, 50);
  EXPECT_EQ(s.Next(), Event::kFrameStart) << "the frame start goes first of all";
}

TEST(Schedule, HorizonIsTheNextEventOrZeroWhileUrgent) {
  pc::Schedule s;
  s.Post(Event::kRetrace, 1000);
  EXPECT_EQ(s.Horizon(), 1000u);
  s.SetUrgent(true);
  EXPECT_EQ(s.Horizon(), 0u);
  s.Post(Event::kRetrace, 2000);
  EXPECT_EQ(s.Horizon(), 0u) << "a post keeps the urgency";
  s.SetUrgent(false);
  EXPECT_EQ(s.Horizon(), 2000u);
}

}  // namespace
