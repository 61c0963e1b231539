-- Two scenes between the story's last choice and its end that ask the viewer
-- to act: a swipe to make (with its pulsing indicator, caption and hand
-- prompt), then a timed choice whose timeout bar runs down.

local flow = require "flow"

local storyEnd = node_end

-- Seconds the viewer has to pick in the timed scene.
local decisionTime = 8

function node_hint_swipe()
    debugmessage("Entered 'node_hint_swipe'")
    lastFunction = "node_hint_swipe"
    setLocalizationUniqueName("node_hint_swipe", false)
    playClip("s003/s003_0010_a.mp4", 0, 0, {})
    -- A fifth of the picture to the right, at a quarter of its width a second.
    addSwipe({ text = "shutters", posX = 0.3, posY = 0.6, dirX = 1, dirY = 0, speed = 270, dist = 216, time = 0, fadeIn = 1 })
    setExitPrompt({ active = 1, action = 2 })
    activate()
    flow.waitFor("swipe_0")
    NEXT_FUNCTION = node_hint_timed
end

function node_hint_timed()
    debugmessage("Entered 'node_hint_timed'")
    lastFunction = "node_hint_timed"
    setLocalizationUniqueName("node_hint_timed", false)
    playClip("s002/s002_0010_a.mp4", 0, 0, {})
    addTextChoice(0, { choiceIndex = 0, text = "bell", posX = 0.3, posY = 0.75, selectable = 1, nodeTimeout = decisionTime }, {})
    addTextChoice(1, { choiceIndex = 1, text = "dark", posX = 0.7, posY = 0.75, selectable = 1, nodeTimeout = decisionTime }, {})
    setExitPrompt({ active = 1, timeOut = 2, timeOutDuration = decisionTime })
    createTimer("decision", false, 0)
    activate()
    repeat
        flow.waitFor("frame")
    until getSelectedChoice() >= 0 or queryTimer("decision") >= decisionTime
    stopTimer("decision", true)
    NEXT_FUNCTION = storyEnd
end

-- The story's end now comes through the two scenes.
node_end = node_hint_swipe
