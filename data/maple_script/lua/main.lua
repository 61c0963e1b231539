-- The Keeper's Light: the sample film's story.
-- The player runs this file once at start-up, calls rungame, and from then on
-- hands every event to signal(name, value), ending each frame with "frame".

local flow = require "flow"
local rules = require "lua/rules"
require "game"
require "menus"

-- The story's variables as a new game starts them.
local function newGameVars()
    return {
        trust = 0,
        lighthouseVisited = 0,
        villageVisited = 0,
        ach_keeper_T01 = 0,
        ach_village_T02 = 0,
        CodaToShow = 0,
    }
end

vars = newGameVars()

-- Variables a new game keeps, with the value that earns each achievement.
trophies = {
    ach_keeper_T01 = 1,
    ach_village_T02 = 1,
}

-- A new game starts the story afresh: what the last game earned on its
-- road (trust, the places visited, the coda) goes; the trophies stay.
function startNewGameVars()
    for name, value in pairs(newGameVars()) do
        if trophies[name] == nil then vars[name] = value end
    end
end

-- The film opens on its main menu; "New Game" there jumps to node_intro.
function rungame()
    clearAllGameVars()
    flow.start(node_88f390_b5f42b)
end

function signal(name, value)
    local node = rules.gotoTarget(name)
    if node then
        -- A save from another cut of the film may name a node this cut does
        -- not have: continuing it opens the main menu again.
        local enter = _G[node]
        if type(enter) ~= "function" then enter = node_88f390_b5f42b end
        flow.start(enter)
        return
    end
    flow.deliver(name, value)
end
