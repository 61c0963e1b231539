-- The node functions of the story. Each announces itself, describes its clips
-- and choices, waits for the viewer and names the next node.
--
-- The developer windows read this file line by line to find the nodes, so a
-- new node keeps this shape: "function node_name()" at the start of a line,
-- the body indented, and "end" at the start of the line that closes it. A line
-- with playClip names a clip in its first quoted text, and the first clip's
-- folder (sNNN/) gives the node's scene; each "NEXT_FUNCTION = node" line
-- names a node that may follow.

local flow = require "flow"
local rules = require "lua/rules"

function node_intro()
    debugmessage("Entered 'node_intro'")
    lastFunction = "node_intro"
    -- Only a new game opens on the intro.
    startNewGameVars()
    setSceneNumber(1)
    -- The camera closes in on the picture over the clip's last two thirds.
    loadTimelines("node_intro", {})
    playClip("s001/s001_0010_a.mp4", 0, 0, {})
    -- The shore's clip loads while the intro plays.
    queueClip("s001/s001_0020_a.mp4", 0, {})
    setExitPrompt({ active = 1, action = 2 })
    activate()
    flow.waitFor("layer_0_done", "inputaction_3_complete")
    clearTimelines({})
    -- The hand prompt goes with the intro.
    clearChoices()
    NEXT_FUNCTION = node_shore
end

function node_shore()
    debugmessage("Entered 'node_shore'")
    lastFunction = "node_shore"
    setLocalizationUniqueName("node_shore", false)
    playClip("s001/s001_0020_a.mp4", 0, 0, {})
    queueClip("s002/s002_0010_a.mp4", 0, {})
    queueClip("s003/s003_0010_a.mp4", 0, {})
    -- The node waits for the pick however long the clips run: the choices
    -- have no fade-out of their own (fadeOutDuration -2), and go once picked.
    -- They sit on the dark sea, above the white of the surf and well above
    -- the subtitles' line, which the shore's lines fill meanwhile.
    addTextChoice(0, { choiceIndex = 0, text = "To the lighthouse", posX = 0.3, posY = 0.54,
                       fadeInDuration = 1, fadeOutDuration = -2, selectable = 1 }, {})
    addTextChoice(1, { choiceIndex = 1, text = "To the village", posX = 0.7, posY = 0.54,
                       fadeInDuration = 1, fadeOutDuration = -2, selectable = 1 }, {})
    activate()
    repeat
        flow.waitFor("frame")
    until getSelectedChoice() >= 0
    if getSelectedChoice() == 0 then
        vars.trust = vars.trust + 1
        NEXT_FUNCTION = node_lighthouse
    else
        NEXT_FUNCTION = node_village
    end
    clearChoices()
end

function node_lighthouse()
    debugmessage("Entered 'node_lighthouse'")
    lastFunction = "node_lighthouse"
    setSceneNumber(2)
    playClip("s002/s002_0010_a.mp4", 0, 0, {})
    -- The shutters' clip loads while the lamp pulses.
    queueClip("s003/s003_0040_a.mp4", 0, {})
    activate()
    vars.lighthouseVisited = 1
    vars.trust = vars.trust + 1
    createTimer("lamp", false, 0)
    setSubtitleSyncLuaTimer("sub_lamp_01", "lamp")
    repeat
        flow.waitFor("frame")
    until queryTimer("lamp") >= 2
    -- The subtitles read the timer after the script has run in a frame: kept
    -- for this one, it shows them its time past the line, and the line's
    -- track ends. Deleted at once, it would leave the track at the frame
    -- before, which on a machine drawing few frames a second falls inside
    -- the line and holds it on screen over the nodes that follow.
    flow.waitFor("frame")
    stopTimer("lamp", true)
    NEXT_FUNCTION = node_end
end

function node_village()
    debugmessage("Entered 'node_village'")
    lastFunction = "node_village"
    setSceneNumber(3)
    setLocalizationUniqueName("node_village", false)
    playClip("s003/s003_0010_a.mp4", 0, 0, {})
    -- Two roads out of the square, each a flick a fifth of the picture long
    -- at a quarter of its width a second: left walks on (swipe_0), right goes
    -- down to the cellar (swipe_1).
    addSwipe({ text = "road", posX = 0.3, posY = 0.4, dirX = -1, dirY = 0, speed = 270, dist = 216, time = 0, fadeIn = 1 })
    addSwipe({ text = "cellar", posX = 0.7, posY = 0.65, dirX = 1, dirY = 0, speed = 270, dist = 216, time = 0, fadeIn = 1 })
    activate()
    vars.villageVisited = 1
    local swipe = flow.waitFor("swipe_0", "swipe_1")
    if swipe == "swipe_1" then
        NEXT_FUNCTION = node_cellar
    else
        NEXT_FUNCTION = node_end
    end
end

function node_cellar()
    debugmessage("Entered 'node_cellar'")
    lastFunction = "node_cellar"
    setSceneNumber(3)
    setLocalizationUniqueName("node_cellar", false)
    -- Down the steps the square's light is gone: the cellar is a dim room of
    -- its own, held on screen for as long as the viewer thinks.
    playClip("s003/s003_0020_a.mp4", 0, 0, { loopMode = 1 })
    queueClip("s003/s003_0040_a.mp4", 0, {})
    -- The shore's pick is still the selected choice: this one starts afresh.
    clearChoices()
    -- Like the shore's, the choices stay until one is picked (fadeOutDuration -2).
    addTextChoice(0, { choiceIndex = 0, text = "down", posX = 0.5, posY = 0.66,
                       fadeInDuration = 1, fadeOutDuration = -2, selectable = 1 }, {})
    addTextChoice(1, { choiceIndex = 1, text = "stay", posX = 0.5, posY = 0.8,
                       fadeInDuration = 1, fadeOutDuration = -2, selectable = 1 }, {})
    activate()
    repeat
        flow.waitFor("frame")
    until getSelectedChoice() >= 0
    -- Choices that wait for a pick have no fade-out: they go here.
    clearChoices()
    NEXT_FUNCTION = node_end
end

function node_end()
    debugmessage("Entered 'node_end'")
    lastFunction = "node_end"
    if rules.earnedKeeperTrophy() then
        vars.ach_keeper_T01 = 1
    end
    -- The village road has an achievement of its own: walking it to the end.
    if vars.villageVisited > 0 then
        vars.ach_village_T02 = 1
    end
    vars.CodaToShow = rules.coda()
    endGame()
end

-- Hands the story on to a node held in a variable. The node graph reads
-- "NEXT_FUNCTION = node" lines as the names of nodes, which these are not.
local function continueWith(nextNode)
    NEXT_FUNCTION = nextNode
end

-- The scenes below put themselves in front of the story's end as it stands
-- when each is read, so they come in the reverse of the order they play in:
-- the ending after node_end, the mechanics tour before it, the two hint
-- scenes before the tour. The wrappers of node_end are assignments, not
-- "function" lines, so the node graph keeps one node_end.

-- The story's ending: after node_end has counted the finished game, the
-- ending node plays the credits clip. The engine holds its first picture
-- while it shows the coda over it, unlocks the achievements the story earned,
-- and lets the credits roll; it draws no credits of its own, and offers their
-- exit prompt once they have run their length. The exit prompt leaves the
-- node (the engine shows the end survey or jumps to the menus), so the node
-- waits for nothing else.


local storyEnd = node_end

node_end = function()
    storyEnd()
    NEXT_FUNCTION = node_a24c3e
end

function node_a24c3e()
    debugmessage("Entered 'node_a24c3e'")
    lastFunction = "node_a24c3e"
    playClip("s001/s001_9010_a.mp4", 0, 0, {})
    activate()
    flow.waitFor("credits_left")
end

-- The mechanics tour: before the story ends, the keeper's log shows what the
-- viewer's hands can do. One node per mechanic: scrubbing the lighthouse
-- lamp, following its beam with the mouse, pulling the mooring rope, looking
-- round the harbour for a boat, wiping the fog off the window, pulling focus
-- with the mouse, the keeper's piano and a choice in the fog.
-- Requiring this module puts the tour in front of node_end.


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

-- The lamp's path keeps half its factors: with a relative scrub's hundred-
-- and-fiftieth of the path a pixel, the light trails a little behind the
-- hand dragging its handle, at every frame rate. Its top speed, a share of
-- the path a frame, is the beam's and the rope's, so a machine drawing few
-- frames a second does not hold a steady drag back.
function node_scrub()
    debugmessage("Entered 'node_scrub'")
    lastFunction = "node_scrub"
    setLocalizationUniqueName("node_scrub", false)
    loadTimelines("node_lighthouse", {})
    playClip("scrub_lighthouse.mp4", 0, 0, { loopMode = 3, scrubStartFrame = 0 })
    setScrubbing({ { text = "scrub_hint" } }, { scrubType = 2, loopStart = 0, loopEnd = 12, loopPeriod = 2 })
    activate()
    waitUntil(function()
        local progress = getLayerScrubbingProgress(0)
        return progress < NO_PROGRESS and progress >= 0.95
    end, 30, "scrub")
    clearGui()
    clearTimelines({})
    NEXT_FUNCTION = node_scrub_hover
end

-- The lamp's beam followed with the mouse alone: the node puts the cursor on
-- the start of the beam's path, and moving the mouse along it, no button
-- held, turns the lamp. A relative scrub moves a hundred-and-fiftieth of its
-- path for each pixel of the hand along it: the path's forward and backward
-- factors (a quarter) pace the light with the hand over the path's half of
-- the picture, so a viewer following it ends it near the path's end.
function node_scrub_hover()
    debugmessage("Entered 'node_scrub_hover'")
    lastFunction = "node_scrub_hover"
    setLocalizationUniqueName("node_scrub_hover", false)
    loadTimelines("node_scrub_hover", {})
    playClip("scrub_lighthouse.mp4", 0, 0, { loopMode = 3, scrubStartFrame = 0 })
    setScrubbing({ { text = "beam" } }, { scrubType = 2, scrubOnHover = 1 })
    activate()
    waitUntil(function()
        local progress = getLayerScrubbingProgress(0)
        return progress < NO_PROGRESS and progress >= 0.95
    end, 10, "beam")
    clearGui()
    clearTimelines({})
    -- The lamp's scrub loop goes with the lamp.
    stopSounds()
    NEXT_FUNCTION = node_harbour_rope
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
    -- Two boats lie either side of the opening view; the one turned to and
    -- looked at (in the centre of the view) is picked. Each area holds its
    -- boat in the clip, from the mast's top to the keel, and the view opens
    -- on the gap between them.
    addTextChoice(0, { choiceIndex = 0, x1 = 0.44, y1 = 0.43, x2 = 0.495, y2 = 0.43,
                       x3 = 0.495, y3 = 0.59, x4 = 0.44, y4 = 0.59, showPulse = true }, {})
    addTextChoice(1, { choiceIndex = 1, x1 = 0.505, y1 = 0.43, x2 = 0.56, y2 = 0.43,
                       x3 = 0.56, y3 = 0.59, x4 = 0.505, y4 = 0.59, showPulse = true }, {})
    activate()
    -- Twenty seconds: the node's wait runs while its panorama still loads,
    -- and the viewer reads the picture before turning it.
    waitUntil(function() return getAreaSelected() >= 0 end, 20, "pan")
    if getAreaSelected() == 0 then
        debugmessage("Looked at the boat on the left")
    elseif getAreaSelected() == 1 then
        debugmessage("Looked at the boat on the right")
    end
    clearChoices()
    -- The pan-limit indicators go with the view.
    clearGui()
    clearTimelines({})
    NEXT_FUNCTION = node_fog_wipe
end

-- The fogged window: the fog is the picture underneath, and the clear view
-- on the wipe layer shows through wherever the viewer rubs it away. The fog
-- creeps back slowly, so the window clears only under steady wiping.
function node_fog_wipe()
    debugmessage("Entered 'node_fog_wipe'")
    lastFunction = "node_fog_wipe"
    playClip("wipe_fog.mp4", 0, 0, { loopMode = 1 })
    playClip("wipe_a.mp4", 1, 0, { loopMode = 1, transparent = true })
    enableWipeLayer({
        layer = 1, mask = "wipeReveal", pointer = "softBrush",
        x = 0, y = 0, w = 1, h = 1,
        brushDistance = 6, opacity = 1, size = 4, minSize = 2, maxSpeedSize = 1500,
        bleed = 2, strength = 0.02,
    })
    activate()
    waitUntil(function() return getWipeProgress() >= 60 end, 30, "wipe")
    disableWipeLayer()
    -- The clear view goes with the window: later nodes play on the first layer only.
    clearLayer(1)
    -- So does the sound of the wiping.
    stopSounds()
    NEXT_FUNCTION = node_focus
end

-- Seconds the pointer rests on the sea before the focus counts as pulled
-- there: longer than the focus takes to travel from the lantern's depth (0.9)
-- to the sea's (about 0.45) at the node's focusSpeed of 0.5 a second.
local FOCUS_SETTLE_SECONDS = 1.5

-- The focus follows the mouse as it moves over the picture, no button held:
-- sampleType 1 takes the depth under the pointer. It starts on the lantern,
-- the nearest thing on the quay; the viewer pulls it out to the sea behind,
-- either side of the lantern, where the two sea regions pulse (the node
-- file's label says so). The label stands low enough at the top centre that
-- its Arabic line, which runs left from the centre, passes under the clip's
-- own "The Quay" sign rather than over it.
function node_focus()
    debugmessage("Entered 'node_focus'")
    lastFunction = "node_focus"
    -- The quay's picture under the story's own clip name: the quay's picture
    -- file carries a line of dialogue that belongs to no node of the tour.
    playClip("s003/s003_0030_a.mp4", 0, 0, { loopMode = 1 })
    enableDepthOfField({
        depthMap = "scene1_a_depth.dds",
        minDistance = 0, maxDistance = 1,
        focusWidth = 0.15, focusSharpness = 4, bluriness = 1, focusSpeed = 0.5,
        initialFocusDepth = 0.9, initialFocusType = 1,
        defaultFocusDepth = 0.9, defaultFocusType = 1,
        sampleType = 1,
    })
    -- The sea either side of the lantern (the depth map's near disc), from
    -- the sky above the horizon down to the quay's edge.
    addTextChoice(0, { choiceIndex = 0, x1 = 0.03, y1 = 0.3, x2 = 0.36, y2 = 0.3,
                       x3 = 0.36, y3 = 0.55, x4 = 0.03, y4 = 0.55, showPulse = true }, {})
    addTextChoice(1, { choiceIndex = 1, x1 = 0.64, y1 = 0.3, x2 = 0.97, y2 = 0.3,
                       x3 = 0.97, y3 = 0.55, x4 = 0.64, y4 = 0.55, showPulse = true }, {})
    activate()
    -- The pull counts once the pointer has come onto the sea from elsewhere
    -- and rested there until the focus has settled: a pointer that is on the
    -- sea as the node begins has pulled nothing, and counts once it has left
    -- and come back.
    local cameFromElsewhere = false
    local resting = false
    waitUntil(function()
        if getAreaSelected() < 0 then
            cameFromElsewhere = true
            if resting then
                stopTimer("focus_rest", true)
                resting = false
            end
            return false
        end
        if not cameFromElsewhere then
            return false
        end
        if not resting then
            createTimer("focus_rest", false, 0)
            resting = true
        end
        return queryTimer("focus_rest") >= FOCUS_SETTLE_SECONDS
    end, 20, "focus")
    stopTimer("focus_rest", true)
    -- The sea's regions and their hints go with the quay.
    clearChoices()
    NEXT_FUNCTION = node_Passive_S20_f85332
end

-- The piano clip shows its 13 keys as bands across the picture, the top C
-- first. A key region is an area choice without text whose index names the
-- key (regions 2 to 9 the white keys from the bottom C up, 1 and 10 to 13 the
-- black ones); this is the band of each region, from the top. Each region
-- shows its pulsing hint.
local pianoBandOfRegion = { 2, 12, 10, 8, 7, 5, 3, 1, 0, 4, 6, 9, 11 }

local function addPianoKeyRegions()
    for region, band in ipairs(pianoBandOfRegion) do
        local top = band / 13
        local bottom = (band + 1) / 13
        addTextChoice(region, { choiceIndex = region,
                                x1 = 0.05, y1 = top, x2 = 0.95, y2 = top,
                                x3 = 0.95, y3 = bottom, x4 = 0.05, y4 = bottom,
                                showPulse = true }, {})
    end
end

-- The keeper's piano: the melody is 6, 8, 11, 8, keys counted from the top C
-- as 0 (so each is its band); the engine knows it by the node's name.
function node_Passive_S20_f85332()
    debugmessage("Entered 'node_Passive_S20_f85332'")
    lastFunction = "node_Passive_S20_f85332"
    -- The piano is a scene of its own: its keys' notes are scene 20's sounds.
    setSceneNumber(20)
    playClip("piano_keys.mp4", 0, 0, { loopMode = 3 })
    addPianoKeyRegions()
    activate()
    local played = false
    createTimer("piano", false, 0)
    repeat
        local name = flow.waitFor("frame", "played_right_notes")
        played = name == "played_right_notes"
    until played or queryTimer("piano") >= 30
    stopTimer("piano", true)
    -- The key regions, and the hint pulsing on the last key, go with the piano.
    clearChoices()
    NEXT_FUNCTION = node_fog_choice
end

-- Two more stops of the tour. On the quay the viewer pulls the mooring rope
-- along its drawn path: the path, its end markers and the two texts beside
-- it are the drag target, and the picture follows the pull (its ClipPos
-- timeline on a stand-alone scrubber). As the lamp's, the rope's path keeps
-- half its factors, so the rope keeps with a hand pulling along it, and its
-- top speed is the lamp's and the beam's. At the piano's end a
-- choice is asked in the fog: its letters come out of smoke tuned by the
-- node's file.

function node_harbour_rope()
    debugmessage("Entered 'node_harbour_rope'")
    lastFunction = "node_harbour_rope"
    setLocalizationUniqueName("node_harbour_rope", false)
    loadTimelines("node_harbour_rope", {})
    -- The mooring rope lies on the quay: the registry sends the rope's clip
    -- to the quay's picture, and its sound is the scrub loop the pull drives,
    -- as the lamp's is.
    playClip("scrub_rope.mp4", 0, 0, { loopMode = 1 })
    setScrubbing({ { text = "rope_pull" }, { text = "rope_moor" } }, { scrubType = 2 })
    activate()
    waitUntil(function()
        local progress = getLayerScrubbingProgress(0)
        return progress < NO_PROGRESS and progress >= 0.9
    end, 30, "rope")
    clearGui()
    clearTimelines({})
    -- The rope's scrub loop goes with the rope.
    stopSounds()
    NEXT_FUNCTION = node_harbour_pan
end

-- Seconds the viewer has to pick in the fog.
local fogDecisionTime = 20

function node_fog_choice()
    debugmessage("Entered 'node_fog_choice'")
    lastFunction = "node_fog_choice"
    setLocalizationUniqueName("node_fog_choice", false)
    -- Back at the lighthouse after the piano's scene.
    setSceneNumber(2)
    playClip("s002/s002_0010_a.mp4", 0, 0, {})
    -- Shown for the whole wait, which outlasts the clip; the fade stays timed,
    -- since the smoke the letters come out of follows the choices' fade. They
    -- stand below the lighthouse on the dark ground, where no white band of
    -- the tower lies under their letters and the longest language still fits.
    addTextChoice(0, { choiceIndex = 0, text = "wait", posX = 0.5, posY = 0.8, fadeInDuration = 1,
                       fadeOutDuration = fogDecisionTime, selectable = 1 }, {})
    addTextChoice(1, { choiceIndex = 1, text = "row", posX = 0.5, posY = 0.92, fadeInDuration = 1,
                       fadeOutDuration = fogDecisionTime, selectable = 1 }, {})
    -- The dial counts the wait down, as the timed choice's does.
    setExitPrompt({ active = 1, timeOut = 2, timeOutDuration = fogDecisionTime })
    activate()
    waitUntil(function() return getSelectedChoice() >= 0 end, fogDecisionTime, "fog")
    -- The ending's credits look for their exit prompt among the choices with
    -- id 1: the fog's choices go before it.
    clearChoices()
    continueWith(tour.after)
end

-- The tour goes in front of the story's last node.
tour.after = node_end
node_end = function()
    NEXT_FUNCTION = nil
    flow.play(node_scrub)
    local nextNode = NEXT_FUNCTION
    while nextNode and nextNode ~= tour.after do
        NEXT_FUNCTION = nil
        flow.play(nextNode)
        nextNode = NEXT_FUNCTION
    end
    tour.after()
end

-- Two scenes between the story's last choice and its end that ask the viewer
-- to act: a swipe to make (with its pulsing indicator and caption), then a
-- timed choice whose timeout bar runs down.


local storyEnd = node_end

-- Seconds the viewer has to pick in the timed scene.
local decisionTime = 8

function node_hint_swipe()
    debugmessage("Entered 'node_hint_swipe'")
    lastFunction = "node_hint_swipe"
    setLocalizationUniqueName("node_hint_swipe", false)
    -- A cottage's closed shutters, a place of its own: the scene follows the
    -- lighthouse on one road and the cellar on the other.
    playClip("s003/s003_0040_a.mp4", 0, 0, {})
    -- A fifth of the picture to the right, at a quarter of its width a second.
    -- Only the swipe moves on: the corner's ">" (the prompt that says a tap
    -- goes on, as on the intro) is not asked for.
    addSwipe({ text = "shutters", posX = 0.55, posY = 0.6, dirX = 1, dirY = 0, speed = 270, dist = 216, time = 0, fadeIn = 1 })
    activate()
    flow.waitFor("swipe_0")
    NEXT_FUNCTION = node_hint_timed
end

function node_hint_timed()
    debugmessage("Entered 'node_hint_timed'")
    lastFunction = "node_hint_timed"
    setLocalizationUniqueName("node_hint_timed", false)
    -- At the lighthouse whichever road led here: its clip's sound is scene 2's.
    setSceneNumber(2)
    playClip("s002/s002_0010_a.mp4", 0, 0, {})
    -- No earlier pick or choice may count here.
    clearChoices()
    addTextChoice(0, { choiceIndex = 0, text = "bell", posX = 0.27, posY = 0.75, selectable = 1, nodeTimeout = decisionTime }, {})
    addTextChoice(1, { choiceIndex = 1, text = "dark", posX = 0.73, posY = 0.75, selectable = 1, nodeTimeout = decisionTime }, {})
    setExitPrompt({ active = 1, timeOut = 2, timeOutDuration = decisionTime })
    createTimer("decision", false, 0)
    activate()
    repeat
        flow.waitFor("frame")
    until getSelectedChoice() >= 0 or queryTimer("decision") >= decisionTime
    stopTimer("decision", true)
    -- The bell and the dark are not asked again after this node.
    clearChoices()
    continueWith(storyEnd)
end

-- The story's end now comes through the two scenes.
node_end = node_hint_swipe
