-- The node functions of the story. Each announces itself, describes its clips
-- and choices, waits for the viewer and names the next node.

local flow = require "flow"
local rules = require "lua/rules"

function node_intro()
    debugmessage("Entered 'node_intro'")
    lastFunction = "node_intro"
    setSceneNumber(1)
    playClip("s001/s001_0010_a.mp4", 0, 0, {})
    -- The shore's clip loads while the intro plays.
    queueClip("s001/s001_0020_a.mp4", 0, {})
    setExitPrompt({ active = 1, action = 2 })
    activate()
    flow.waitFor("layer_0_done", "inputaction_3_complete")
    NEXT_FUNCTION = node_shore
end

function node_shore()
    debugmessage("Entered 'node_shore'")
    lastFunction = "node_shore"
    playClip("s001/s001_0020_a.mp4", 0, 0, {})
    queueClip("s002/s002_0010_a.mp4", 0, {})
    queueClip("s003/s003_0010_a.mp4", 0, {})
    addTextChoice(0, { choiceIndex = 0, text = "To the lighthouse", posX = 0.3, posY = 0.8,
                       fadeInDuration = 1, selectable = 1 }, {})
    addTextChoice(1, { choiceIndex = 1, text = "To the village", posX = 0.7, posY = 0.8,
                       fadeInDuration = 1, selectable = 1 }, {})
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
end

function node_lighthouse()
    debugmessage("Entered 'node_lighthouse'")
    lastFunction = "node_lighthouse"
    setSceneNumber(2)
    playClip("s002/s002_0010_a.mp4", 0, 0, {})
    activate()
    vars.lighthouseVisited = 1
    vars.trust = vars.trust + 1
    createTimer("lamp", false, 0)
    setSubtitleSyncLuaTimer("sub_lamp_01", "lamp")
    repeat
        flow.waitFor("frame")
    until queryTimer("lamp") >= 2
    stopTimer("lamp", true)
    NEXT_FUNCTION = node_end
end

function node_village()
    debugmessage("Entered 'node_village'")
    lastFunction = "node_village"
    setSceneNumber(3)
    playClip("s003/s003_0010_a.mp4", 0, 0, {})
    activate()
    vars.villageVisited = 1
    flow.waitFor("swipe_0")
    NEXT_FUNCTION = node_end
end

function node_end()
    debugmessage("Entered 'node_end'")
    lastFunction = "node_end"
    if rules.earnedKeeperTrophy() then
        vars.ach_keeper_T01 = 1
    end
    vars.CodaToShow = rules.coda()
    endGame()
end
