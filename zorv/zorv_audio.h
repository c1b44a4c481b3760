#pragma once

// zorv's sound-device group: device lists and choice, microphone and speaker
// levels, mute, signal levels, the microphone-to-speaker loopback and the
// speaker test with a sound file. Conventions of zorv.h; none of these needs
// a registration. Device names are UTF-16 here and the stack's names (UTF-8)
// inside; a list joins names with tab characters. What a getter allocates is
// released with its free function (2 for null, else 0).

// The stack starts on its null device while the sound library lists the cards
// on a thread of its own; they join the device lists when it has. 0 once they
// have (or the library failed), within the given time; 1 while it still lists
// them; 4 without a stack.
int zorv_wait_for_sound_devices(unsigned milliseconds);

// 0 and the list of capture / playback devices in the stack's order; 1 when
// there is none (the cards not listed yet included); 2 for null.
int get_micro_devices(char16_t **list);
int get_speaker_devices(char16_t **list);
// 0 and the selected capture / playback device's name; 1 when the selection
// names no listed device (the system default included); 2 for null.
int get_micro_device(char16_t **name);
int get_speaker_device(char16_t **name);
int free_micro_devices(char16_t *list);
int free_speaker_devices(char16_t *list);
int free_micro_device(char16_t *name);
int free_speaker_device(char16_t *name);

// 0 when the device was switched to the first one with that name (letter case
// ignored); 1 when none has it or the stack refused (a fallback pair may then
// be in use); 2 for null or empty.
int set_micro_device(const char16_t *name);
int set_speaker_device(const char16_t *name);
// Both in one switch; the last device of each name wins. 1 when either name
// matches none or the stack refused; 2 when either is null or empty.
int zorv_set_speaker_and_micro_devices(const char16_t *speaker, const char16_t *micro);

// Levels 0 to 100 (50 leaves the signal as it is). Setting remembers the
// level, which unmuting restores; 2 outside 0..100.
int get_micro_level(int *level);
int get_speaker_volume(int *volume);
int set_micro_level(int level);
int set_speaker_volume(int volume);
// mute 1: level 0; mute 0: the remembered level; 2 for other values.
int set_micro_mute(int mute);
int set_speaker_mute(int mute);
// The last signal levels (0..255) to (tx) and from (rx) the sound device.
int get_signal_level(int *tx, int *rx);

int start_audio_loopback();
int stop_audio_loopback();
// Plays the file in a loop on the speaker; 2 for null, empty or more than 255
// characters; 1 when a test runs already or the file cannot be played.
int start_audio_renderer_test(const char16_t *wavFile);
// Always 0.
int stop_audio_renderer_test();

// Sounds the DTMF key (0-9, *, #, A-D) for 120 ms on the speaker, cutting a key
// tone still sounding; 1 for any other character.
int zorv_play_keytone(char16_t digit);

// Ringing. A second bridge carries the ring players (slots 0..7) so that they can
// reach other devices than the call's: with at least three playback devices named
// by the list (tab-separated names, or "*" for all), the ring plays on every one
// but the first; otherwise on the system default device. Ringing follows the
// speaker level and mute.
// 0; 2 for null or 260 characters or more; a stack failure's code.
int set_ring_devices(const char16_t *devices);
// 0 and a copy of the ring device list; 2 for null.
int get_ring_devices(char16_t **devices);
int free_ring_devices(char16_t *devices);
// Plays the WAV file on the ring slot (0..4), once or in a loop, replacing what the
// slot played; 2 for another slot or no file name. A file that cannot be opened is
// logged (once per file) and the built-in ring tone plays instead.
int ring_on_devices(int slot, const char16_t *wavFile, int loop);
int ring_on_devices_loop(int slot, const char16_t *wavFile);
// 0 (also for an idle slot); 2 for a slot above 7.
int stop_ringing(unsigned slot);
