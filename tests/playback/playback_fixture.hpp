// Shared pieces of the playback tests: clips made by ffmpeg (once per program), an offscreen
// window on the program's private X server that holds video frames, the three inputs of the
// playback gate (working hours, a trigger on screen, a kiosk page on screen) driven through
// the real services, and the stall incidents recorded so far.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "platform/video_player.hpp"
#include "support/temp_home.hpp"

namespace playbacktest {

// A moving test pattern of 10 s at about 1.5 Mbit/s.
const std::string& patternClip();
// Pure green, 30 s.
const std::string& greenClip();

// GStreamer's state of a real controller's pipeline ("PLAYING", "PAUSED", ...).
std::string pipelineState(const std::shared_ptr<lv::VideoController>& controller);

// The gate's inputs, through the services it follows.
void setWorkingHours(bool active);
// Shows the trigger "full" (full screen) or "top" (drawn over signage); none ends the entry.
void showTrigger(const std::string& id);
void endTrigger();
void setKioskShowing(bool showing);
void resetGateInputs();

// Stall incidents recorded so far (the debug log's watchdog lines of the stall message).
int stallIncidents();

class PlaybackTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // An offscreen window of that size; frame views and screens go into `slot()`.
  GtkWidget* window(int width = 640, int height = 360);
  GtkWidget* slot() const { return slot_; }
  // A real video on the clip, registered with the gate, its frames in the window, opened,
  // looping and playing.
  std::shared_ptr<lv::VideoController> playingVideo(const std::string& source, bool triggered);
  // Drops a video: out of the gate, disposed.
  void drop(const std::shared_ptr<lv::VideoController>& controller);
  // Moves virtual time on in steps, letting the main loop run between them.
  void advance(lv::Millis total, lv::Millis step = lv::Millis(500));
  GdkPixbuf* screenshot();

  lvtest::TempHome home;
  lvtest::VirtualTime time;
  GtkWidget* window_ = nullptr;
  GtkWidget* slot_ = nullptr;
  int painted_ = 0;
  std::vector<std::shared_ptr<lv::VideoController>> videos_;
};

}  // namespace playbacktest
