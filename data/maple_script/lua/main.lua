-- The Keeper's Light: the sample film's story.
-- The player runs this file once at start-up, calls rungame, and from then on
-- hands every event to signal(name, value), ending each frame with "frame".

local flow = require "flow"
local rules = require "lua/rules"
require "game"
require "menus"

vars = {
    trust = 0,
    lighthouseVisited = 0,
    villageVisited = 0,
    ach_keeper_T01 = 0,
    ach_village_T02 = 0,
    CodaToShow = 0,
}

-- Variables a new game keeps, with the value that earns each achievement.
trophies = {
    ach_keeper_T01 = 1,
    ach_village_T02 = 1,
}

-- The film opens on its main menu; "New Game" there jumps to node_intro.
function rungame()
    clearAllGameVars()
    flow.start(node_88f390_b5f42b)
end

function signal(name, value)
    local node = rules.gotoTarget(name)
    if node then
        flow.start(_G[node])
        return
    end
    flow.deliver(name, value)
end
