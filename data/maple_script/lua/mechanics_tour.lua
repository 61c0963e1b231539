-- The mechanics tour: before the story ends, the keeper's log shows what the
-- viewer's hands can do. One node per mechanic: scrubbing the lighthouse
-- lamp, panning the harbour, wiping the fog off the window, pulling focus,
-- and the keeper's piano. Requiring this module puts the tour in front of
-- node_end.

local flow = require "flow"

local tour = {}

-- The largest float: a layer without a scrubbing mechanic.
local NO_PROGRESS = 3.0e38

-- Waits for frames until done() holds or the given seconds have passed.
local function waitUntil(done, seconds, timerName)
    createTimer(timerName, false, 0)
    repeat
        flow.waitFor("frame")
    until done() or queryTimer(timerName) >= seconds
    stopTimer(timerName, true)
end

function node_scrub()
    debugmessage("Entered 'node_scrub'")
    lastFunction = "node_scrub"
    loadTimelines("node_lighthouse", {})
    playClip("scrub_lighthouse.mp4", 0, 0, { loopMode = 3, scrubStartFrame = 0 })
    setScrubbing({ { text = "scrub_hint" } }, { scrubType = 2, loopStart = 0, loopEnd = 12, loopPeriod = 2 })
    activate()
    waitUntil(function()
        local progress = getLayerScrubbingProgress(0)
        return progress < NO_PROGRESS and progress >= 0.95
    end, 20, "scrub")
    clearTimelines({})
    NEXT_FUNCTION = node_harbour_pan
end

function node_harbour_pan()
    debugmessage("Entered 'node_harbour_pan'")
    lastFunction = "node_harbour_pan"
    loadTimelines("node_harbour_pan", {})
    playClip("pan_wide.mp4", 0, 0, {
        loopMode = 1,
        panning = true,
        fov = 60, yaw = 180, pitch = 0,
        latitudeRange = 360, longitudeRange = 180,
        yawMin = 120, yawMax = 240, pitchMin = -25, pitchMax = 25,
    })
    activate()
    waitUntil(function() return false end, 8, "pan")
    clearTimelines({})
    NEXT_FUNCTION = node_fog_wipe
end

function node_fog_wipe()
    debugmessage("Entered 'node_fog_wipe'")
    lastFunction = "node_fog_wipe"
    playClip("scene1_a.mp4", 0, 0, { loopMode = 1 })
    playClip("wipe_a.mp4", 1, 0, { loopMode = 1, transparent = true })
    enableWipeLayer({
        layer = 1, mask = "wipeReveal.dds", pointer = "softBrush.dds",
        x = 0, y = 0, w = 1, h = 1,
        brushDistance = 6, opacity = 1, size = 2, minSize = 1, maxSpeedSize = 1500,
        bleed = 0.02, strength = 1,
    })
    activate()
    waitUntil(function() return getWipeProgress() >= 60 end, 20, "wipe")
    disableWipeLayer()
    NEXT_FUNCTION = node_focus
end

function node_focus()
    debugmessage("Entered 'node_focus'")
    lastFunction = "node_focus"
    playClip("scene1_a.mp4", 0, 0, { loopMode = 1 })
    enableDepthOfField({
        depthMap = "scene1_a_depth.dds",
        minDistance = 0, maxDistance = 1,
        focusWidth = 0.15, focusSharpness = 4, bluriness = 1, focusSpeed = 0.5,
        initialFocusDepth = 0.9, initialFocusType = 1,
        defaultFocusDepth = 0.9, defaultFocusType = 1,
        sampleType = 1,
    })
    activate()
    waitUntil(function() return false end, 8, "focus")
    NEXT_FUNCTION = node_Passive_S20_f85332
end

-- The keeper's piano: the melody is 6, 8, 11, 8 (the node's name gives it).
function node_Passive_S20_f85332()
    debugmessage("Entered 'node_Passive_S20_f85332'")
    lastFunction = "node_Passive_S20_f85332"
    playClip("piano_keys.mp4", 0, 0, { loopMode = 3 })
    activate()
    local played = false
    createTimer("piano", false, 0)
    repeat
        local name = flow.waitFor("frame", "played_right_notes")
        played = name == "played_right_notes"
    until played or queryTimer("piano") >= 30
    stopTimer("piano", true)
    NEXT_FUNCTION = tour.after
end

-- The tour goes in front of the story's last node.
tour.after = node_end
function node_end()
    NEXT_FUNCTION = nil
    node_scrub()
    local nextNode = NEXT_FUNCTION
    while nextNode and nextNode ~= tour.after do
        NEXT_FUNCTION = nil
        nextNode()
        nextNode = NEXT_FUNCTION
    end
    tour.after()
end

return tour
