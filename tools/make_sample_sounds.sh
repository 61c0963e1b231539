#!/usr/bin/env bash
# Writes the sample film's sound banks and their media into data/soundbanks
# (the output is committed; run again after changing this script).
#
#   tools/make_sample_sounds.sh [output folder]   (default: data/soundbanks)
#
# Media is generated with the ffmpeg tool: tones and noise, mono, 16 kHz.
# A clip's sound is the event "PlayClip_" followed by the stem of the clip's
# file (s001_0010_a, scrub_lighthouse; a packed clip's file is the packed
# one the resource registry names), and a node's
# is its node file's "m_audioEvent"; each lives in a bank loaded while it
# plays: a global bank, or the bank set of the node's scene (sNNN_*.bnk).
# The film's events meant to be silent are in no bank at all.
# Tests rely on these facts of the output:
#   - English(US) dialogue is a 440 Hz tone, French dialogue a 660 Hz tone;
#     every dialogue line lasts 1.5 s at amplitude 0.5; the intro's clip
#     (s001_0010_a) and the shore's each play one line (the shore's clip plays
#     from the packed file s001_packed, whose stem names its sound);
#   - the shore's node event "Shore" (s001_sfx.bnk) plays a 1 kHz tone of 0.5 s,
#     the intro's ("Intro") a 1.25 kHz tone of 0.5 s;
#   - the main menu's event "MainMenu" (global_menus.bnk) plays a chord of
#     523, 659 and 784 Hz for 0.6 s;
#   - the lamp's clip (scrub_lighthouse) and the rope's (scrub_rope) start the
#     140 Hz scrub loop, which stays silent until the scrubbing's speed moves
#     it;
#   - parameter "dialogueVolume" (0 to 100, default 100; its id is that of
#     its name) scales the dialogue linearly; the clip parameter 1989570595
#     changes nothing;
#   - the five parameters the scrubbing posts by number are defined with
#     those ids (0x973f6006 layer, 0xbe2d285c speed, 0x5742422b drive,
#     0x8df6cc0a progress, 0xb0bde4fa direction); speed and direction shape
#     the looping scrub sound of global_ui.bnk. The volume settings keep the
#     ids of their names so that scrubbing never moves them.
# Every event of the banks is one the film posts (a clip's, a node's or a
# menu's, one the engine posts by name, or one a script posts): a sound no
# post reaches is left out.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-data/soundbanks}
mkdir -p "$out/English(US)" "$out/French"

rate=16000
ffmpeg_quiet=(ffmpeg -y -hide_banner -loglevel error)

# wav <file> <seconds> <expression of t>
wav() {
  "${ffmpeg_quiet[@]}" -f lavfi -i "aevalsrc=$3:s=$rate:d=$2" \
    -ac 1 -c:a pcm_s16le -fflags +bitexact -flags:a +bitexact "$1"
}

# ogg <file> <seconds> <lavfi source>
ogg() {
  "${ffmpeg_quiet[@]}" -f lavfi -i "$3" -t "$2" -ac 1 -ar "$rate" \
    -c:a libvorbis -q:a 0 -fflags +bitexact -flags:a +bitexact "$1"
}

# A short fade at both ends keeps the tones free of clicks.
fade() {  # fade <seconds>
  echo "min(1\,min(t\,$1-t)/0.02)"
}

# Dialogue: one line per clip and language.
wav "$out/English(US)/intro_a.wav" 1.5 "0.5*sin(2*PI*440*t)*$(fade 1.5)"
wav "$out/English(US)/intro_b.wav" 1.5 "0.5*sin(2*PI*440*t)*(0.6+0.4*sin(2*PI*3*t))*$(fade 1.5)"
wav "$out/French/intro_a.wav" 1.5 "0.5*sin(2*PI*660*t)*$(fade 1.5)"
wav "$out/French/intro_b.wav" 1.5 "0.5*sin(2*PI*660*t)*(0.6+0.4*sin(2*PI*3*t))*$(fade 1.5)"

# Scene effects, objects and foley.
wav "$out/chime.wav" 0.5 "0.5*sin(2*PI*1000*t)*$(fade 0.5)"
wav "$out/intro_chime.wav" 0.5 "0.5*sin(2*PI*1250*t)*$(fade 0.5)"
wav "$out/foghorn.wav" 1.2 "0.35*(sin(2*PI*110*t)+0.5*sin(2*PI*165*t))*$(fade 1.2)"
wav "$out/door.wav" 0.3 "0.4*sin(2*PI*(180-120*t)*t)*$(fade 0.3)"
wav "$out/step.wav" 0.15 "0.3*(random(0)*2-1)*exp(-30*t)"

# Interface sounds. The scrub and wipe loops are the sounds of the mechanics
# tour's lamp, rope and fog clips, which belong to no scene: each starts its
# loop over when its clip starts again, and the story stops them when their
# nodes end. The menus sound only as their nodes begin (the sting).
wav "$out/menu_sting.wav" 0.6 "0.2*(sin(2*PI*523*t)+sin(2*PI*659*t)+sin(2*PI*784*t))*$(fade 0.6)"
wav "$out/wipe.wav" 1.0 "0.15*(random(0)*2-1)"
wav "$out/scrub.wav" 1.0 "0.2*sin(2*PI*140*t)*(0.5+0.5*sin(2*PI*12*t))"

# Loops.
ogg "$out/ambience.ogg" 4 "anoisesrc=color=pink:amplitude=0.08:r=$rate"
ogg "$out/music.ogg" 4 "aevalsrc=0.08*(sin(2*PI*220*t)+sin(2*PI*277.18*t)+sin(2*PI*329.63*t))*(0.7+0.3*sin(2*PI*0.5*t)):s=$rate"

# Parameter ranges follow what the mechanics send: wipingDir in degrees,
# wipingProgress in percent, panning_x the camera yaw (0-360 degrees).
cat > "$out/Init.bnk" <<'EOF'
{
  "events": {
    "Pause_All": [{"type": "pauseAll"}],
    "Resume_All": [{"type": "resumeAll"}]
  },
  "parameters": {
    "clipTime": {"id": 1989570595, "min": 0, "max": 3600000, "default": 0},
    "musicVolume": {"min": 0, "max": 100, "default": 100,
                    "curves": [{"target": "volume", "sounds": ["music"], "points": [[0, 0], [100, 1]]}]},
    "ambienceVolume": {"min": 0, "max": 100, "default": 100,
                       "curves": [{"target": "volume", "sounds": ["ambience"], "points": [[0, 0], [100, 1]]}]},
    "dialogueVolume": {"min": 0, "max": 100, "default": 100,
                       "curves": [{"target": "volume", "sounds": ["intro_a", "intro_b"], "points": [[0, 0], [100, 1]]}]},
    "effectsVolume": {"min": 0, "max": 100, "default": 100,
                      "curves": [{"target": "volume", "sounds": ["chime", "intro_chime", "foghorn", "door", "step"],
                                  "points": [[0, 0], [100, 1]]}]},
    "interfaceVolume": {"min": 0, "max": 100, "default": 100,
                        "curves": [{"target": "volume", "sounds": ["menu_sting"],
                                    "points": [[0, 0], [100, 1]]}]},
    "wipingSpeed": {"min": 0, "max": 10, "default": 1,
                    "curves": [{"target": "pitch", "sounds": ["wipe"], "points": [[0, 0.5], [1, 1], [10, 2]]}]},
    "wipingDir": {"min": -180, "max": 180, "default": 0,
                  "curves": [{"target": "pitch", "sounds": ["wipe"], "points": [[-180, 0.9], [180, 1.1]]}]},
    "wipingProgress": {"min": 0, "max": 100, "default": 0,
                       "curves": [{"target": "volume", "sounds": ["wipe"], "points": [[0, 1], [100, 0]]}]},
    "panning_x": {"min": 0, "max": 360, "default": 180,
                  "curves": [{"target": "volume", "sounds": ["ambience"], "points": [[0, 0.7], [180, 1], [360, 0.7]]}]},
    "panning_y": {"min": -90, "max": 90, "default": 0,
                  "curves": [{"target": "volume", "sounds": ["ambience"], "points": [[-90, 0.8], [0, 1], [90, 0.8]]}]},
    "scrubLayer": {"id": 2537512966, "min": 0, "max": 15, "default": 0},
    "scrubSpeed": {"id": 3190630492, "min": 0, "max": 1, "default": 0,
                   "curves": [{"target": "volume", "sounds": ["scrub"], "points": [[0, 0], [0.02, 1], [1, 1]]},
                              {"target": "pitch", "sounds": ["scrub"], "points": [[0, 0.8], [0.05, 1.2], [1, 1.5]]}]},
    "scrubDrive": {"id": 1463960107, "min": -100, "max": 100, "default": 0},
    "scrubProgress": {"id": 2381761546, "min": 0, "max": 1, "default": 0},
    "scrubDirection": {"id": 2965234938, "min": -1, "max": 1, "default": 0,
                       "curves": [{"target": "pitch", "sounds": ["scrub"], "points": [[-1, 0.9], [0, 1], [1, 1.1]]}]}
  }
}
EOF

cat > "$out/global_ambience.bnk" <<'EOF'
{
  "sounds": {"ambience": {"file": "ambience.ogg"}},
  "events": {
    "Play_Global_Ambience": [{"type": "play", "sound": "ambience", "loop": true}]
  }
}
EOF

cat > "$out/global_music.bnk" <<'EOF'
{
  "sounds": {"music": {"file": "music.ogg"}},
  "events": {
    "Play_Global_Music": [{"type": "play", "sound": "music", "loop": true}]
  }
}
EOF

cat > "$out/global_ui.bnk" <<'EOF'
{
  "sounds": {
    "wipe": {"file": "wipe.wav"},
    "scrub": {"file": "scrub.wav"}
  },
  "events": {
    "PlayClip_scrub_lighthouse": [{"type": "stop", "event": "PlayClip_scrub_lighthouse"},
                                  {"type": "play", "sound": "scrub", "loop": true}],
    "PlayClip_scrub_rope": [{"type": "stop", "event": "PlayClip_scrub_rope"},
                            {"type": "play", "sound": "scrub", "loop": true}],
    "PlayClip_wipe_a": [{"type": "stop", "event": "PlayClip_wipe_a"},
                        {"type": "play", "sound": "wipe", "loop": true}]
  }
}
EOF

cat > "$out/global_menus.bnk" <<'EOF'
{
  "sounds": {"menu_sting": {"file": "menu_sting.wav"}},
  "events": {
    "MainMenu": [{"type": "setState", "group": "menu", "state": "main"},
                 {"type": "play", "sound": "menu_sting"}],
    "OptionsMenu": [{"type": "setState", "group": "menu", "state": "options"}],
    "LoadingMenu": [{"type": "setState", "group": "menu", "state": "loading"}],
    "ResumeFromLoading": [{"type": "setState", "group": "menu", "state": "none"}],
    "CodaScreen": [{"type": "setState", "group": "menu", "state": "coda"},
                   {"type": "play", "sound": "menu_sting"}],
    "CreditsScreen": [{"type": "setState", "group": "menu", "state": "credits"}]
  }
}
EOF

# Scene 1: the intro and the shore. The clips' sounds are their dialogue;
# the nodes chime.
cat > "$out/s001_sfx.bnk" <<'EOF'
{
  "sounds": {"chime": {"file": "chime.wav"}, "intro_chime": {"file": "intro_chime.wav"}},
  "events": {
    "Intro": [{"type": "play", "sound": "intro_chime"}],
    "Shore": [{"type": "play", "sound": "chime"}]
  }
}
EOF

# The same dialogue bank in each language folder; its media is looked for in
# the folder of the current language.
for language in "English(US)" "French"; do
  cat > "$out/$language/s001_dialogue.bnk" <<'EOF'
{
  "sounds": {
    "intro_a": {"file": "intro_a.wav", "localized": true},
    "intro_b": {"file": "intro_b.wav", "localized": true}
  },
  "events": {
    "PlayClip_s001_0010_a": [{"type": "play", "sound": "intro_a"}],
    "PlayClip_s001_packed": [{"type": "play", "sound": "intro_b"}]
  }
}
EOF
done

# The lighthouse (scene 2): its clip opens a door, its node sounds a foghorn.
cat > "$out/s002_sfx.bnk" <<'EOF'
{
  "sounds": {"door": {"file": "door.wav"}, "foghorn": {"file": "foghorn.wav"}},
  "events": {
    "PlayClip_s002_0010_a": [{"type": "play", "sound": "door"}],
    "Lighthouse": [{"type": "play", "sound": "foghorn"}]
  }
}
EOF

# The village (scene 3): the square's clip opens a door, steps lead into the
# village and the cellar's door creaks.
cat > "$out/s003_sfx.bnk" <<'EOF'
{
  "sounds": {"door": {"file": "door.wav"}, "step": {"file": "step.wav"}},
  "events": {
    "PlayClip_s003_0010_a": [{"type": "play", "sound": "door"}],
    "Village": [{"type": "play", "sound": "step"}],
    "Cellar": [{"type": "play", "sound": "door"}]
  }
}
EOF

# No scene has objects or foley, and scenes 2, 3 and the piano's scene 20
# have no dialogue: empty banks complete their sets.
for scene in s001 s002 s003 s020; do
  for kind in objects foley; do
    echo '{"sounds": {}, "events": {}}' > "$out/${scene}_$kind.bnk"
  done
done
for scene in s002 s003 s020; do
  for language in "English(US)" "French"; do
    echo '{"sounds": {}, "events": {}}' > "$out/$language/${scene}_dialogue.bnk"
  done
done

# The piano (scene 20): one note per key clip, 0.6 s, named after the key's
# clip so that "PlayClip_" + the clip name plays it.
piano_keys=(
  "s020_1037_d_l0_press_top_c 523.25"
  "s020_1004_d_l0_press_b 493.88"
  "s020_1007_d_l0_press_a_sharp 466.16"
  "s020_1010_d_l0_press_a 440.00"
  "s020_1013_d_l0_press_g_sharp 415.30"
  "s020_1016_d_l0_press_g 392.00"
  "s020_1019_d_l0_press_f_sharp 369.99"
  "s020_1022_d_l0_press_f 349.23"
  "s020_1025_d_l0_press_e 329.63"
  "s020_1028_d_l0_press_d_sharp 311.13"
  "s020_1031_d_l0_press_d 293.66"
  "s020_1034_d_l0_press_c_sharp 277.18"
  "s020_1001_d_l0_press_bottom_c 261.63"
)
piano_sounds=""
piano_events=""
for key in "${piano_keys[@]}"; do
  read -r name frequency <<< "$key"
  # A plucked note: the tone with its second harmonic, decaying.
  wav "$out/$name.wav" 0.6 "0.4*(sin(2*PI*$frequency*t)+0.3*sin(4*PI*$frequency*t))*exp(-4*t)*$(fade 0.6)"
  piano_sounds+="${piano_sounds:+,
}    \"$name\": {\"file\": \"$name.wav\"}"
  piano_events+="${piano_events:+,
}    \"PlayClip_$name\": [{\"type\": \"play\", \"sound\": \"$name\"}]"
done
cat > "$out/s020_sfx.bnk" <<EOF
{
  "sounds": {
$piano_sounds
  },
  "events": {
$piano_events
  }
}
EOF

du -sh "$out"
