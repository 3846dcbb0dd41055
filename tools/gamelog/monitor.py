"""Reader of the datagrams a soccer server sends its monitors (version 5 of the
monitor protocol): frames, messages, parameters and errors, one datagram at a time.

`read(data, counters)` returns one of
  ('show', Frame, (left, right))  a frame with the play mode and score, and the team names
  ('server_param', {name: value})
  ('msg', time, text)             a message of the game, e.g. the result
  ('error', text)                 the server's complaint, e.g. '(error no_more_monitor)'
  ('other', form)                 player_param, player_type and what else may come
  ('bad', what)                   text that is none of these
"""

import re

from formats.numbers import NumberError, integer
from . import rcg

# The play modes by the numbers the monitor protocol gives them.
PLAYMODES = (
    '', 'before_kick_off', 'time_over', 'play_on', 'kick_off_l', 'kick_off_r', 'kick_in_l', 'kick_in_r',
    'free_kick_l', 'free_kick_r', 'corner_kick_l', 'corner_kick_r', 'goal_kick_l', 'goal_kick_r', 'goal_l',
    'goal_r', 'drop_ball', 'offside_l', 'offside_r', 'penalty_kick_l', 'penalty_kick_r', 'first_half_over',
    'pause', 'human_judge', 'foul_charge_l', 'foul_charge_r', 'foul_push_l', 'foul_push_r',
    'foul_multiple_attack_l', 'foul_multiple_attack_r', 'foul_ballout_l', 'foul_ballout_r', 'back_pass_l',
    'back_pass_r', 'free_kick_fault_l', 'free_kick_fault_r', 'catch_fault_l', 'catch_fault_r',
    'indirect_free_kick_l', 'indirect_free_kick_r', 'penalty_setup_l', 'penalty_setup_r', 'penalty_ready_l',
    'penalty_ready_r', 'penalty_taken_l', 'penalty_taken_r', 'penalty_miss_l', 'penalty_miss_r',
    'penalty_score_l', 'penalty_score_r', 'illegal_defense_l', 'illegal_defense_r')

_HEAD = re.compile(r'\(show (-?\d+) \(pm (\d+)\) \(tm (\S+) (\S+) (\d+) (\d+)\) ')
_MSG = re.compile(r'\(msg (-?\d+) (-?\d+) "(.*)"\)$', re.S)
_FORM = re.compile(r'\((\w+)[ )]')


def mode_name(number):
    return PLAYMODES[number] if 0 < number < len(PLAYMODES) else f'play mode {number}'


def read(data, counters):
    """One datagram (bytes, its NUL byte and all) as a tuple (see above). `counters`
    is a dict kept by the caller for one connection (the reader shares the counter
    dicts of slots whose counters stand, as the game-log reader does)."""
    try:
        return _read(data, counters)
    except NumberError as e:
        return 'bad', str(e)


def _read(data, counters):
    text = data.split(b'\0', 1)[0].decode('latin-1').rstrip('\r\n')
    if text.startswith('(show '):
        m = _HEAD.match(text)
        if not m:
            return 'bad', 'a show message without its cycle, play mode and teams'
        t, pm, left, right, sl, sr = m.groups()
        frame = rcg._show(f'(show {t} ' + text[m.end():], mode_name(integer(pm)), (integer(sl), integer(sr)),
                          counters)
        if isinstance(frame, str):
            return 'bad', frame
        return 'show', frame, (left, right)
    m = _FORM.match(text)
    if not m:
        return 'bad', f'not a monitor message: {text[:60]!r}'
    form = m.group(1)
    if form == 'server_param':
        return 'server_param', rcg._params(text[len('(server_param'):-1])
    if form == 'msg':
        m = _MSG.match(text)
        return ('msg', integer(m.group(1)), m.group(3)) if m else ('bad', 'unreadable msg message')
    if form == 'error':
        return 'error', text
    return 'other', form
