// SPDX-License-Identifier: MIT
// The intro's frame loop: start-up, one frame's composition and the end of a frame, split so that
// the headless renderer runs the same functions as the program, and the program around them.
#pragma once

// The tables of start-up, from the stored assets and the texts.
void intro_tables_init();
// Puts every part's state, the random source and both buffers back to their zero start, so that a
// second run in the same process repeats the first.
void intro_reset();
// One frame, from the ring's feed to disc_wipe_step: the FrameBuffer then holds what is presented.
void intro_frame_compose();
// After the frame is presented: the next frame's background fill, the ring's angles for it and the
// frame count.
void intro_frame_finish();

// The program's splash: the logo faded over eight seconds of the clock, presented as fast as the
// display takes it.
void splash_run();
// The whole program: start-up, display, music, splash_run and the endless frame loop.
[[noreturn]] void intro_main();
